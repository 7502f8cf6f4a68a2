// How long DCP operations take on a veth pair with a prompt responder:
// - a scan with time-out T should return between T and T + a few ms
//   ("overrun_ms" counter: wall time beyond T);
// - a Set (blink) should complete in milliseconds;
// - a 2-second scan should cost little CPU (compare cpu_time to real_time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "fixtures/dcp_responder.hpp"
#include "fixtures/net_namespace.hpp"
#include "net/profinet_dcp_impl.hpp"

namespace {

struct Bench {
    std::unique_ptr<kvtest::VethPair> pair;
    std::unique_ptr<kvtest::DcpResponder> responder;
    kvc::BusHardwareId bus;
    kvc::ProfinetDevice device;

    // Empty when ready, else why not.
    std::string start() {
        std::string why = kvtest::namespaceTestsUnavailable();
        if (!why.empty()) {
            return why;
        }
        pair = std::make_unique<kvtest::VethPair>();
        if (!pair->ok()) {
            return pair->error();
        }
        kvtest::EmulatedDevice emulated;
        emulated.mac = kvtest::hex("02 6b 76 ee 00 01");
        emulated.name = "bench-axis";
        emulated.ip = 0x0A4D0010;
        emulated.mask = 0xFFFFFF00;
        responder = std::make_unique<kvtest::DcpResponder>(*pair, std::vector<kvtest::EmulatedDevice>{emulated});
        if (!responder->ok()) {
            return "the responder did not start";
        }
        bus = kvc::BusHardwareId("Network", "Profinet DCP", pair->hostInterface, "bench");
        std::copy(emulated.mac.begin(), emulated.mac.end(), device.macAddress.begin());
        return "";
    }

    // Starts the namespaces and the responder, or marks the benchmark skipped.
    bool ready(benchmark::State& state) {
        const std::string why = start();
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
        }
        return why.empty();
    }
};

void BM_ScanReturnsAfterItsTimeout(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    const auto timeout = static_cast<uint32_t>(state.range(0));
    kvc::ProfinetDCPImpl dcp(timeout, 1000);
    double overrun = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = dcp.scanProfinetDevices(bench.bus);
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (result.hasError()) {
            state.SkipWithError(result.getError().c_str());
            return;
        }
        overrun = std::max(overrun, took.count() - timeout);
    }
    state.counters["overrun_ms"] = overrun;
}
BENCHMARK(BM_ScanReturnsAfterItsTimeout)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlinkAgainstAPromptDevice(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    kvc::ProfinetDCPImpl dcp(2000, 1000);
    for (auto _ : state) {
        const auto result = dcp.blinkProfinetDevice(bench.bus, bench.device);
        if (result.hasError()) {
            state.SkipWithError(result.getError().c_str());
            return;
        }
    }
}
BENCHMARK(BM_BlinkAgainstAPromptDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuOfATwoSecondScan(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    kvc::ProfinetDCPImpl dcp(2000, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dcp.scanProfinetDevices(bench.bus));
    }
}
// Real time is the 2 s scan; the CPU column is what it costs.
BENCHMARK(BM_CpuOfATwoSecondScan)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
