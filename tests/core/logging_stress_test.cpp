// Attaching and detaching the core logging callback while other threads log
// must be free of data races; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/logger.hpp"
#include "kelvora/core/kelvora_accessor.hpp"

using namespace kvc;

namespace {
struct CountingCallback : KvcLoggingCallback {
    std::atomic<int> records{0};
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        ++records;
    }
};
} // namespace

TEST(LoggingStress, AttachAndDetachWhileFourThreadsLog) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    auto core = kvlog::Logger::getLogger("kelvora_core");
    accessor->setLoggingLevel(LogLevel::Info);
    CountingCallback callback;
    std::atomic<bool> stop{false};

    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&, t] {
            for (int i = 0; i < 500 && !stop; ++i) {
                core->info("thread {} record {}", t, i);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        accessor->unsetLoggingCallback();
    }
    accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
    for (auto& thread : loggers) {
        thread.join();
    }
    accessor->unsetLoggingCallback();
    const int seen = callback.records;
    core->info("after detach");
    EXPECT_EQ(callback.records, seen);
}
