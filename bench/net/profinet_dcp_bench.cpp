// Profinet DCP operations against the DCP responder of the tests, on a veth
// pair in network namespaces the benchmark makes, each beside the baseline
// it is judged by, measured in the same iterations:
// - a scan with time-out T returns T plus what it costs to close its packet
//   socket; the close is measured beside it ("close_ms"), and "ratio" is
//   the overrun over (close + 5 ms): at most 1 meets the goal;
// - a Set (blink) takes the responder's answer (a raw socket that stays
//   open sends the same request and waits for the answer) plus one close;
//   "ratio" is the blink over that baseline, "excess_ms" what it adds (the
//   goal is at most 5 ms);
// - the CPU time of a 2 s scan is that of a scan with time-out 0 (set-up,
//   one read, close): "ratio" is the first over the second, and "cpu_ms"
//   the first (the goal is under 5 ms).
// Times are medians over the iterations. Real time is wall time; the CPU
// figures are those of the calling thread only (the responder runs on its
// own thread).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "fixtures/dcp_frames.hpp"
#include "fixtures/dcp_responder.hpp"
#include "fixtures/net_namespace.hpp"
#include "net/profinet_dcp_impl.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t DCP_ETHER_TYPE = 0x8892;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A packet socket for DCP on the host side of the pair, bound the way the
// library binds its own; -1 when that fails.
int openBoundSocket(const std::string& interfaceName) {
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(DCP_ETHER_TYPE);
    address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Bench {
    std::unique_ptr<kvtest::VethPair> pair;
    std::unique_ptr<kvtest::DcpResponder> responder;
    kvc::BusHardwareId bus;
    kvc::ProfinetDevice device;
    kvtest::Bytes deviceMac;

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
        std::vector<kvtest::EmulatedDevice> devices;
        for (uint8_t n = 1; n <= 3; ++n) {
            kvtest::EmulatedDevice emulated;
            emulated.mac = kvtest::hex("02 6b 76 ee 00");
            emulated.mac.push_back(n);
            emulated.name = "bench-axis-" + std::to_string(n);
            emulated.ip = 0x0A4D0010 + n;
            emulated.mask = 0xFFFFFF00;
            devices.push_back(emulated);
        }
        deviceMac = devices[0].mac;
        responder = std::make_unique<kvtest::DcpResponder>(*pair, devices);
        if (!responder->ok()) {
            return "the responder did not start";
        }
        bus = kvc::BusHardwareId("Network", "Profinet DCP", pair->hostInterface, "bench");
        std::copy(deviceMac.begin(), deviceMac.end(), device.macAddress.begin());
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

    // How long closing a bound DCP packet socket takes; -1 on failure.
    double closeMilliseconds() const {
        const int fd = openBoundSocket(pair->hostInterface);
        if (fd < 0) {
            return -1;
        }
        const auto start = Clock::now();
        close(fd);
        return millisecondsSince(start);
    }

    // The responder's answer to a blink request sent on a socket that is
    // already open: from sending to receiving the answer; -1 on failure.
    double answerMilliseconds(int fd, uint32_t xid) const {
        const kvtest::Bytes host(pair->hostMac.begin(), pair->hostMac.end());
        const kvtest::Bytes request =
            kvtest::frame(deviceMac, host, 0xFEFD, 4, 0, xid, kvtest::hex("05 03 00 06 00 00 00 01 00 00"));
        std::vector<uint8_t> buffer(2048);
        const auto start = Clock::now();
        if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
            return -1;
        }
        for (;;) {
            const int left = 1000 - static_cast<int>(millisecondsSince(start));
            pollfd wait{fd, POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, left) <= 0) {
                return -1;
            }
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n >= 26 && std::equal(deviceMac.begin(), deviceMac.end(), buffer.begin() + 6) &&
                kvtest::xidOf(kvtest::Bytes(buffer.begin(), buffer.begin() + 26)) == xid) {
                return millisecondsSince(start);
            }
        }
    }
};

void BM_ScanReturnsAfterItsTimeout(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    const auto timeout = static_cast<uint32_t>(state.range(0));
    kvc::ProfinetDCPImpl dcp(timeout, 1000);
    std::vector<double> overruns;
    std::vector<double> closes;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto result = dcp.scanProfinetDevices(bench.bus);
        const double took = millisecondsSince(start);
        state.SetIterationTime(took / 1e3);
        if (result.hasError() || result.getResult().size() != 3) {
            state.SkipWithError(("the scan did not list three devices: " + result.getError()).c_str());
            return;
        }
        overruns.push_back(took - timeout);
        closes.push_back(bench.closeMilliseconds());
    }
    const double overrun = median(overruns);
    const double closeTime = median(closes);
    state.counters["overrun_ms"] = overrun;
    state.counters["close_ms"] = closeTime;
    state.counters["ratio"] = overrun / (closeTime + 5.0);
}
BENCHMARK(BM_ScanReturnsAfterItsTimeout)
    ->Arg(100)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_BlinkAgainstAPromptDevice(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    const int raw = openBoundSocket(bench.pair->hostInterface);
    if (raw < 0) {
        state.SkipWithError("no raw socket for the baseline");
        return;
    }
    kvc::ProfinetDCPImpl dcp(2000, 1000);
    std::vector<double> blinks;
    std::vector<double> baselines;
    uint32_t xid = 0x6B760000;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto result = dcp.blinkProfinetDevice(bench.bus, bench.device);
        const double took = millisecondsSince(start);
        state.SetIterationTime(took / 1e3);
        const double answer = bench.answerMilliseconds(raw, ++xid);
        const double closeTime = bench.closeMilliseconds();
        if (result.hasError() || answer < 0 || closeTime < 0) {
            state.SkipWithError(result.hasError() ? result.getError().c_str() : "the baseline failed");
            break;
        }
        blinks.push_back(took);
        baselines.push_back(answer + closeTime);
    }
    close(raw);
    const double blink = median(blinks);
    const double baseline = median(baselines);
    state.counters["baseline_ms"] = baseline;
    state.counters["excess_ms"] = blink - baseline;
    state.counters["ratio"] = baseline > 0 ? blink / baseline : 0;
}
BENCHMARK(BM_BlinkAgainstAPromptDevice)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CpuOfATwoSecondScan(benchmark::State& state) {
    Bench bench;
    if (!bench.ready(state)) {
        return;
    }
    kvc::ProfinetDCPImpl scan(2000, 1000);
    kvc::ProfinetDCPImpl instant(0, 1000);
    std::vector<double> subjects;
    std::vector<double> baselines;
    for (auto _ : state) {
        double before = threadCpuMilliseconds();
        benchmark::DoNotOptimize(scan.scanProfinetDevices(bench.bus));
        subjects.push_back(threadCpuMilliseconds() - before);
        state.PauseTiming();
        before = threadCpuMilliseconds();
        benchmark::DoNotOptimize(instant.scanProfinetDevices(bench.bus));
        baselines.push_back(threadCpuMilliseconds() - before);
        state.ResumeTiming();
    }
    const double subject = median(subjects);
    const double baseline = median(baselines);
    state.counters["cpu_ms"] = subject;
    state.counters["baseline_cpu_ms"] = baseline;
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}
// Real time is the 2 s scan.
BENCHMARK(BM_CpuOfATwoSecondScan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
