/*
 * Times getRelativeTimeAsUsec per call, and measures how far sleepUsec and waitUsec overrun the
 * requested interval, with each benchmark argument being one interval in microseconds. Lateness is
 * measured against CLOCK_MONOTONIC, not against the timers under test.
 */
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "kelvora/platform/microsecond_timers.hpp"

namespace {

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Casting before multiplying keeps the product in 64 bits.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Median and 99th percentile of how late each call returned, in
// microseconds; a negative value would mean a call returned early.
template <class Call>
void measureLateness(benchmark::State& state, Call call) {
    const auto interval = static_cast<uint32_t>(state.range(0));
    std::vector<double> lateness;
    for (auto _ : state) {
        const int64_t start = nowNanoseconds();
        call(interval);
        // Elapsed nanoseconds are turned into microseconds before the interval is subtracted: a
        // 1000 µs sleep that took 1,062,000 ns gives 62.0.
        lateness.push_back(static_cast<double>(nowNanoseconds() - start) / 1000.0 - interval);
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["late_median_us"] = lateness[lateness.size() / 2];
    // The min caps the index at the last sample. For example, 50 samples give index 49 by both
    // terms, and 200 samples give 198.
    state.counters["late_p99_us"] = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
    state.counters["late_min_us"] = lateness.front();
}

void BM_GetRelativeTimeAsUsec(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getRelativeTimeAsUsec());
    }
}
BENCHMARK(BM_GetRelativeTimeAsUsec);

void BM_SleepUsecLateness(benchmark::State& state) { measureLateness(state, sleepUsec); }
BENCHMARK(BM_SleepUsecLateness)->Arg(100)->Arg(1000)->Arg(1500)->Arg(4500)->Arg(10000);

void BM_WaitUsecLateness(benchmark::State& state) { measureLateness(state, waitUsec); }
BENCHMARK(BM_WaitUsecLateness)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
