// Device operations through the real library, loaded as a JVM loads it, with
// the simulated plug-in beside it: what the accessor adds to a plug-in call,
// and what the device table costs in time and memory when filled.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/plugin_od.hpp"
#include "sim_plugin/sim_plugin_access.hpp"
#include "temp_folder.hpp"

namespace {

const kvc::BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");
constexpr unsigned MAX_DEVICES = 16384;

// The library copy, its plug-in and the open bus, for the whole run: the
// accessor is one per process.
struct World {
    kvtest::TempFolder folder{"kv_bench"};
    kvc::KelvoraAccessor* accessor = nullptr;
    kvsim::Control* sim = nullptr;
    kvc::IPluginOd* pluginOd = nullptr;

    World() {
        const std::string library = folder.copy(KV_LIBRARY, "libkelvora_java.so");
        const std::string plugin = folder.copy(kvsim::PLUGIN, "libkelvoram_sim.so");
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        auto get = reinterpret_cast<kvc::KelvoraAccessor* (*)()>(::dlsym(handle, "getKelvoraAccessor"));
        accessor = get();
        if (accessor->openBusHardwareWithProtocol(SIM_BUS, kvc::BusHardwareOptions()).hasError()) {
            throw std::runtime_error("cannot open the simulated bus");
        }
        sim = kvsim::controlOf(plugin);
        pluginOd = static_cast<kvc::IPluginOd*>(kvsim::exportedObject(plugin, "pluginOd"));
    }
};

World& world() {
    static World instance;
    return instance;
}

long residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * 4096;
}

// The plug-in's own handle of a device, as it journals its connect.
kvc::DeviceHandle pluginHandleOf(kvsim::Control& sim) {
    const auto connects = kvsim::callsOf(sim, "connectDevice");
    return kvc::DeviceHandleAccess::make(
        static_cast<uint32_t>(std::stoul(connects.back().arguments.at(0), nullptr, 16)));
}

// readNumber through the accessor against the same call made on the plug-in
// directly; the ratio is what the accessor's lock, validation and plug-in
// look-up cost on top of the plug-in's own work.
void BM_ReadNumberAccessorOverPlugin(benchmark::State& state) {
    World& w = world();
    const kvc::DeviceHandle device = w.accessor->addDevice(kvc::DeviceId(SIM_BUS, 1, "drive")).getResult();
    w.accessor->connectDevice(device);
    const kvc::DeviceHandle pluginHandle = pluginHandleOf(*w.sim);
    const kvc::OdIndex index(0x6064, 0);
    w.sim->setNumber(1, index, 42);
    constexpr int CALLS = 2000;
    double accessorSeconds = 0;
    double pluginSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(w.accessor->readNumber(device, index));
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(w.pluginOd->readNumber(pluginHandle, index));
        }
        const auto end = std::chrono::steady_clock::now();
        accessorSeconds += std::chrono::duration<double>(middle - start).count();
        pluginSeconds += std::chrono::duration<double>(end - middle).count();
        state.PauseTiming();
        w.sim->clearJournal();
        state.ResumeTiming();
    }
    const double calls = static_cast<double>(state.iterations()) * CALLS;
    state.counters["accessor_ns"] = accessorSeconds / calls * 1e9;
    state.counters["plugin_ns"] = pluginSeconds / calls * 1e9;
    state.counters["ratio"] = pluginSeconds > 0 ? accessorSeconds / pluginSeconds : 0;
    state.counters["added_ns"] = (accessorSeconds - pluginSeconds) / calls * 1e9;
    w.accessor->removeDevice(device);
}
BENCHMARK(BM_ReadNumberAccessorOverPlugin);

// Adding devices until the table is full (every add checks all present
// devices for an equal one), and the resident memory each device costs
// (the plug-in's bookkeeping of the device included).
void BM_FillDeviceTable(benchmark::State& state) {
    World& w = world();
    const unsigned count = static_cast<unsigned>(state.range(0));
    std::vector<kvc::DeviceHandle> handles;
    handles.reserve(count);
    double bytesPerDevice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.sim->clearJournal();
        ::malloc_trim(0);
        const long before = residentBytes();
        state.ResumeTiming();
        for (unsigned number = 0; number < count; ++number) {
            handles.push_back(w.accessor->addDevice(kvc::DeviceId(SIM_BUS, number, "drive")).getResult());
        }
        state.PauseTiming();
        w.sim->clearJournal();
        ::malloc_trim(0);
        bytesPerDevice = static_cast<double>(residentBytes() - before) / count;
        for (const auto& handle : handles) {
            w.accessor->removeDevice(handle);
        }
        handles.clear();
        w.sim->clearJournal();
        state.ResumeTiming();
    }
    state.counters["resident_bytes_per_device"] = bytesPerDevice;
    state.counters["adds_per_second"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillDeviceTable)->Arg(1024)->Arg(MAX_DEVICES)->Unit(benchmark::kMillisecond);

} // namespace
