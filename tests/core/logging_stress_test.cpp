// The core logging callback while several threads log: attaching and
// detaching it, and a callback that calls the accessor. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core/kept_logging_callback.hpp"
#include "core/logger.hpp"
#include "kelvora/core/kelvora_accessor.hpp"

using namespace kvc;

namespace {

// Counts records, and how many threads are inside the callback; each stays
// there a moment so that a detach that did not wait for it would show.
struct CountingCallback : KvcLoggingCallback {
    std::atomic<int> records{0};
    std::atomic<int> inside{0};
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        ++inside;
        ++records;
        std::this_thread::yield();
        --inside;
    }
};

// Ends the process when `body` does not finish in time: a deadlock must fail
// its test, not hold the run until CTest gives up.
void withinOneMinute(const std::function<void()>& body) {
    std::promise<void> finished;
    std::thread watchdog([done = finished.get_future()] {
        if (done.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
            std::fprintf(stderr, "the test did not finish within a minute: deadlock\n");
            std::_Exit(1);
        }
    });
    body();
    finished.set_value();
    watchdog.join();
}

// Calls an accessor operation that takes the accessor's lock and logs while
// it holds it.
struct CallingTheAccessor : KvcLoggingCallback {
    KelvoraAccessor* accessor = nullptr;
    std::atomic<int> records{0};
    std::atomic<bool> reentered{false};
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        thread_local int depth = 0;
        if (depth > 0) {
            reentered = true;
        }
        ++depth;
        ++records;
        accessor->setLoggingLevel(LogLevel::Info);
        --depth;
    }
};

} // namespace

TEST(LoggingStress, AttachAndDetachWhileFourThreadsLog) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    auto core = kvlog::Logger::getLogger("kelvora_core");
    accessor->setLoggingLevel(LogLevel::Info);
    CountingCallback callback;
    std::atomic<int> logging{0};
    std::atomic<bool> stop{false};

    // The threads log from before the first attach until after the last
    // detach, so every cycle meets records on their way.
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                core->info("thread {} record {}", t, i);
                if (i == 0) {
                    ++logging;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    while (logging < 4) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 200; ++i) {
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        accessor->unsetLoggingCallback();
        // Detaching waits for the deliveries under way.
        ASSERT_EQ(callback.inside, 0);
    }
    accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
    const int before = callback.records;
    while (callback.records == before) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& thread : loggers) {
        thread.join();
    }
    accessor->unsetLoggingCallback();
    const int seen = callback.records;
    core->info("after detach");
    EXPECT_EQ(callback.records, seen);
}

TEST(LoggingStress, CallbackCallingTheAccessorFromTwoThreads) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    accessor->setLoggingLevel(LogLevel::Info);

    CallingTheAccessor callback;
    callback.accessor = accessor;
    accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);

    constexpr int CALLS = 200;
    withinOneMinute([&] {
        // Each thread logs while holding the accessor's lock, and its
        // callback waits for that lock while the other thread may hold it.
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < CALLS; ++i) {
                    accessor->setLoggingLevel(LogLevel::Info);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    });
    accessor->unsetLoggingCallback();

    // Every record of the two threads once; none of those the callback
    // itself caused.
    EXPECT_FALSE(callback.reentered);
    EXPECT_EQ(callback.records, 2 * CALLS);
}

TEST(LoggingStress, ReplacingTheCallbackWhileItWaitsForTheAccessorOnAnotherThread) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    accessor->setLoggingLevel(LogLevel::Info);

    // Its callback calls the accessor, so it may wait for the lock of the
    // thread that is replacing it at that moment.
    CallingTheAccessor callback;
    callback.accessor = accessor;

    // Records from outside the accessor's lock (as the dictionary library
    // and Profinet services log), so the callback waits for that lock.
    auto core = kvlog::Logger::getLogger("kelvora_core");
    constexpr int CYCLES = 300;
    withinOneMinute([&] {
        std::atomic<bool> stop{false};
        std::thread logging([&] {
            while (!stop) {
                core->info("record from outside the accessor");
            }
        });
        // Cycle until the callback has met records, however late the
        // logging thread starts.
        for (int i = 0; i < CYCLES || callback.records < 100; ++i) {
            accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
            std::this_thread::yield();
            if (i % 2 == 0) {
                accessor->unsetLoggingCallback();
            }
        }
        accessor->unsetLoggingCallback();
        // Nothing may call the callback once the unset has returned.
        const int seen = callback.records;
        stop = true;
        logging.join();
        EXPECT_EQ(callback.records, seen);
    });
}

namespace {

// Blocks its first call on another thread until released; on the thread
// that removes it, removes itself from inside a record logged under the
// accessor's lock.
struct RemovedUnderTheLock : KvcLoggingCallback {
    KelvoraAccessor* accessor = nullptr;
    std::thread::id remover;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> removed{false};
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        if (std::this_thread::get_id() == remover) {
            if (!removed.exchange(true)) {
                accessor->unsetLoggingCallback();
            }
            return;
        }
        if (!entered.exchange(true)) {
            while (!release) {
                std::this_thread::yield();
            }
        }
    }
};

} // namespace

// A removal on a thread that holds the accessor's lock does not wait for the
// calls under way on other threads: what the callback needs to be called
// (the Java binding keeps its Java object so) must outlive the last of them.
TEST(LoggingStress, TheKeeperOfACallbackRemovedWithoutWaitingOutlivesItsLastCall) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    accessor->setLoggingLevel(LogLevel::Info);
    auto core = kvlog::Logger::getLogger("kelvora_core");

    RemovedUnderTheLock callback;
    callback.accessor = accessor;
    callback.remover = std::this_thread::get_id();
    std::atomic<bool> kept{true};
    auto keeper = std::shared_ptr<const void>(&kept, [](const void* flag) {
        *static_cast<std::atomic<bool>*>(const_cast<void*>(flag)) = false;
    });
    setLoggingCallbackKept(*accessor, &callback, LogModule::KelvoraCore, std::move(keeper));

    withinOneMinute([&] {
        std::thread logging([&] { core->info("record from outside the accessor's lock"); });
        while (!callback.entered) {
            std::this_thread::yield();
        }
        // Logs under the accessor's lock; the callback removes itself there.
        accessor->setLoggingLevel(LogLevel::Info);
        EXPECT_TRUE(callback.removed);
        EXPECT_TRUE(kept) << "let go while a call was still under way";
        callback.release = true;
        logging.join();
    });
    EXPECT_FALSE(kept) << "kept after the last call returned";
}
