// What a log record costs: debug records through a module logger of the
// library (standard output and its rotating log file, at the real limit),
// beside the same records through a logger whose file goes through a
// buffered stream, which costs the file next to nothing per record, and
// through one whose file sink does nothing but hand each record to the
// system in one write, the least a record written whole can cost. Standard
// output goes to /dev/null meanwhile.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/logger.hpp"
#include "temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Standard output into /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() : saved(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }

private:
    int saved;
};

constexpr std::size_t LIMIT = 2048000;

// Each record in one write to the end of a file, and nothing else.
class OneWritePerRecord final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit OneWritePerRecord(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~OneWritePerRecord() override { ::close(fd); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        benchmark::DoNotOptimize(::write(fd, formatted.data(), formatted.size()));
    }
    void flush_() override {}

private:
    int fd;
};

std::shared_ptr<spdlog::logger> loggerBesideStdout(const std::string& name, spdlog::sink_ptr file) {
    spdlog::sink_ptr sinks[] = {std::make_shared<spdlog::sinks::stdout_sink_mt>(), std::move(file)};
    auto logger = std::make_shared<spdlog::logger>(name, std::begin(sinks), std::end(sinks));
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(kvlog::LOG_PATTERN,
                                                                      spdlog::pattern_time_type::local, kvlog::LOG_EOL));
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::err);
    return logger;
}

// `ratio` = library / baseline in time per record; `over_one_write` =
// library / one write per record.
void BM_DebugRecordsPerSecond(benchmark::State& state) {
    // A folder of the benchmark's own for the log files, removed at the end.
    static const kvtest::TempFolder folder("kv_log_bench");
    // The library puts the file name right after the folder: it ends in "/".
    static const std::string folderPath = folder.path().string() + "/";
    // The module logger "kelvora_test" is made at its first use, so it takes
    // the folder from the variable set here.
    ::setenv("KELVORA_LOG_DIR", folderPath.c_str(), 1);
    static const auto library = [] {
        auto logger = kvlog::Logger::getLogger("kelvora_test");
        logger->set_level(spdlog::level::debug);
        return logger;
    }();
    static const auto baseline = loggerBesideStdout(
        "bench_buffered",
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder.file("buffered.log"), LIMIT, 3));
    static const auto oneWrite =
        loggerBesideStdout("bench_floor", std::make_shared<OneWritePerRecord>(folder.file("floor.log")));

    constexpr int RECORDS = 2000; // per round, alternating
    double librarySeconds = 0;
    double baselineSeconds = 0;
    double oneWriteSeconds = 0;
    long long records = 0;
    const auto round = [&](spdlog::logger& logger, double& seconds) {
        const auto start = Clock::now();
        for (int i = 0; i < RECORDS; ++i) {
            logger.debug("record {} of the benchmark, device {} answered {}", i, 7, "0x6064 = 1234567");
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    };
    {
        QuietStdout quiet;
        // In turns, each first as often as last.
        std::pair<spdlog::logger*, double*> order[] = {
            {library.get(), &librarySeconds}, {baseline.get(), &baselineSeconds}, {oneWrite.get(), &oneWriteSeconds}};
        for (auto _ : state) {
            for (const auto& turn : order) {
                round(*turn.first, *turn.second);
            }
            std::rotate(std::begin(order), std::begin(order) + 1, std::end(order));
            records += RECORDS;
        }
    }
    state.SetItemsProcessed(records);
    state.counters["records_per_s"] = static_cast<double>(records) / librarySeconds;
    state.counters["baseline_records_per_s"] = static_cast<double>(records) / baselineSeconds;
    state.counters["one_write_records_per_s"] = static_cast<double>(records) / oneWriteSeconds;
    state.counters["ratio"] = librarySeconds / baselineSeconds;
    state.counters["over_one_write"] = librarySeconds / oneWriteSeconds;
}
BENCHMARK(BM_DebugRecordsPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
