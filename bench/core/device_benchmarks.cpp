// Device operations through the real library, loaded as a JVM loads it, with
// the simulated plug-in beside it: what the accessor adds to a plug-in call,
// whether the device table's operations stay constant in time as it fills,
// and what a device costs in memory, measured in a fresh process.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_world.hpp"

extern char** environ;

namespace {

using kvbench::SIM_BUS;
using Clock = std::chrono::steady_clock;

constexpr unsigned MAX_DEVICES = 16384;
constexpr unsigned SMALL_TABLE = 1024;

kvbench::SimWorld& world() {
    static kvbench::SimWorld instance(KV_LIBRARY, kvsim::PLUGIN);
    return instance;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plug-in's own handle of a device, as it journals its connect.
kvc::DeviceHandle pluginHandleOf(kvsim::Control& sim) {
    const auto connects = kvsim::callsOf(sim, "connectDevice");
    return kvc::DeviceHandleAccess::make(
        static_cast<uint32_t>(std::stoul(connects.back().arguments.at(0), nullptr, 16)));
}

// readNumber through the accessor against the least it can cost: the same
// plug-in call, made directly under one uncontended lock of the accessor's
// mutex type. The plug-in call does nothing (the simulated plug-in's bare
// mode), so nothing of the plug-in's own hides the accessor's part. `ratio`
// is accessor / baseline; the goal is at most 1.5.
void BM_ReadNumberAccessorOverBareCall(benchmark::State& state) {
    kvbench::SimWorld& w = world();
    const kvc::DeviceHandle device = w.accessor->addDevice(kvc::DeviceId(SIM_BUS, 1, "drive")).getResult();
    w.accessor->connectDevice(device);
    const kvc::DeviceHandle pluginHandle = pluginHandleOf(*w.sim);
    w.sim->setBare(true);
    const kvc::OdIndex index(0x6064, 0);
    std::recursive_timed_mutex baselineMutex;

    constexpr int CALLS = 1000;
    double accessorSeconds = 0;
    double baselineSeconds = 0;
    double pluginSeconds = 0;
    const auto throughAccessor = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(w.accessor->readNumber(device, index));
        }
        accessorSeconds += secondsSince(start);
    };
    const auto baseline = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < CALLS; ++i) {
            std::lock_guard<std::recursive_timed_mutex> lock(baselineMutex);
            benchmark::DoNotOptimize(w.pluginOd->readNumber(pluginHandle, index));
        }
        baselineSeconds += secondsSince(start);
    };
    bool accessorFirst = true;
    for (auto _ : state) {
        // Taking turns at going first, so neither gains from warm caches.
        if (accessorFirst) {
            throughAccessor();
            baseline();
        } else {
            baseline();
            throughAccessor();
        }
        accessorFirst = !accessorFirst;
        const auto start = Clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(w.pluginOd->readNumber(pluginHandle, index));
        }
        pluginSeconds += secondsSince(start);
    }
    const double calls = static_cast<double>(state.iterations()) * CALLS;
    state.counters["accessor_ns"] = accessorSeconds / calls * 1e9;
    state.counters["baseline_ns"] = baselineSeconds / calls * 1e9;
    state.counters["plugin_call_ns"] = pluginSeconds / calls * 1e9;
    state.counters["ratio"] = baselineSeconds > 0 ? accessorSeconds / baselineSeconds : 0;
    w.sim->setBare(false);
    w.accessor->removeDevice(device);
}
BENCHMARK(BM_ReadNumberAccessorOverBareCall);

// Adding, refusing a duplicate and removing, per device, in a table of 1024
// devices and in a full one of 16384: constant time shows as ratios near 1.
// `ratio` is the time per add in the full table over that in the small one;
// `fill_16384_ms` is the time to fill the table (the goal is under 100 ms).
void BM_DeviceTableConstantTime(benchmark::State& state) {
    kvbench::SimWorld& w = world();
    w.sim->setBare(true);
    // Refused duplicates log an error each; the log is not what is measured.
    w.accessor->setLoggingLevel(kvc::LogLevel::Off);
    struct PerDevice {
        double add = 0;
        double duplicate = 0;
        double remove = 0;
    };
    constexpr unsigned DUPLICATES = 2048;
    std::vector<kvc::DeviceHandle> handles;
    handles.reserve(MAX_DEVICES);
    const auto fillAndEmpty = [&](unsigned count, PerDevice& sums) {
        auto start = Clock::now();
        for (unsigned number = 0; number < count; ++number) {
            handles.push_back(w.accessor->addDevice(kvc::DeviceId(SIM_BUS, number, "drive")).getResult());
        }
        sums.add += secondsSince(start) / count;
        start = Clock::now();
        for (unsigned attempt = 0; attempt < DUPLICATES; ++attempt) {
            const unsigned number = static_cast<unsigned>(uint64_t{attempt} * count / DUPLICATES);
            benchmark::DoNotOptimize(w.accessor->addDevice(kvc::DeviceId(SIM_BUS, number, "again")));
        }
        sums.duplicate += secondsSince(start) / DUPLICATES;
        start = Clock::now();
        for (const auto& handle : handles) {
            w.accessor->removeDevice(handle);
        }
        sums.remove += secondsSince(start) / count;
        handles.clear();
    };
    PerDevice small;
    PerDevice full;
    for (auto _ : state) {
        fillAndEmpty(SMALL_TABLE, small);
        fillAndEmpty(MAX_DEVICES, full);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["add_ns_1024"] = small.add / n * 1e9;
    state.counters["add_ns_16384"] = full.add / n * 1e9;
    state.counters["duplicate_ns_1024"] = small.duplicate / n * 1e9;
    state.counters["duplicate_ns_16384"] = full.duplicate / n * 1e9;
    state.counters["remove_ns_1024"] = small.remove / n * 1e9;
    state.counters["remove_ns_16384"] = full.remove / n * 1e9;
    state.counters["fill_16384_ms"] = full.add / n * MAX_DEVICES * 1e3;
    state.counters["ratio"] = small.add > 0 ? full.add / small.add : 0;
    state.counters["duplicate_ratio"] = small.duplicate > 0 ? full.duplicate / small.duplicate : 0;
    state.counters["remove_ratio"] = small.remove > 0 ? full.remove / small.remove : 0;
    w.accessor->setLoggingLevel(kvc::LogLevel::Info);
    w.sim->setBare(false);
}
BENCHMARK(BM_DeviceTableConstantTime)->Unit(benchmark::kMillisecond);

// Resident and virtual bytes per device, each figure from a fresh process
// (the probe) that adds the devices into memory nothing used before.
struct ProbeFigures {
    double resident = 0;
    double size = 0;
};

ProbeFigures runMemoryProbe(unsigned count) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string countText = std::to_string(count);
    std::vector<std::string> words = {KV_DEVICE_MEMORY_PROBE, KV_LIBRARY, kvsim::PLUGIN, countText};
    std::vector<char*> arguments;
    for (auto& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, KV_DEVICE_MEMORY_PROBE, &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start the memory probe");
    }
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ProbeFigures figures;
    const size_t line = output.find("bytes per device: ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos ||
        std::sscanf(output.c_str() + line, "bytes per device: %lf %lf", &figures.resident, &figures.size) != 2) {
        throw std::runtime_error("the memory probe failed");
    }
    return figures;
}

// `ratio` is the resident bytes per device in a full table over those in one
// of 1024 devices: near 1 when a device costs the same however many there are.
void BM_ColdMemoryPerDevice(benchmark::State& state) {
    ProbeFigures small;
    ProbeFigures full;
    for (auto _ : state) {
        small = runMemoryProbe(SMALL_TABLE);
        full = runMemoryProbe(MAX_DEVICES);
    }
    state.counters["resident_bytes_per_device"] = full.resident;
    state.counters["resident_bytes_per_device_1024"] = small.resident;
    state.counters["virtual_bytes_per_device"] = full.size;
    state.counters["ratio"] = small.resident > 0 ? full.resident / small.resident : 0;
}
BENCHMARK(BM_ColdMemoryPerDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
