// The core logging callback in a process of its own: removed or replaced
// while other threads are inside it, and attached to a core logger that
// another copy of the library registered first.

#include <gtest/gtest.h>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

// A hang fails the test well before CTest's own time-out.
constexpr std::chrono::seconds DEADLOCK_LIMIT(30);

bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Recording : KvcLoggingCallback {
    std::mutex mutex;
    std::vector<std::string> payloads;
    void callback(const std::string& payload, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        payloads.push_back(payload);
    }
    bool received(const std::string& payload) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(payloads.begin(), payloads.end(), payload) != payloads.end();
    }
};

// Replaces or removes the logging callback while the accessor's lock is held
// further up the replacing thread, or held by that thread directly as a
// plug-in may hold the lock it was handed.
enum class Replacing { UnsetByItself, ReplacedByItself, ReplacedByAScanCallback, UnsetHoldingThePlugInsLock };

// On the other thread the callback calls the accessor, so it waits for the
// lock of the replacing thread; on the replacing thread it does the
// replacing, from inside a record logged under the accessor's lock.
struct WaitingForTheAccessor : KvcLoggingCallback {
    KelvoraAccessor* accessor = nullptr;
    Replacing replacing = Replacing::UnsetByItself;
    std::thread::id otherThread;
    std::atomic<bool> otherInside{false};
    std::atomic<bool> lockHeld{false};
    std::atomic<bool> otherCalled{false};
    std::atomic<bool> replaced{false};
    Recording next;

    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        if (std::this_thread::get_id() == otherThread) {
            if (otherInside.exchange(true)) {
                return;
            }
            waitFor(lockHeld);
            otherCalled = !accessor->getDeviceIds().hasError();
            return;
        }
        const bool byItself = replacing == Replacing::UnsetByItself || replacing == Replacing::ReplacedByItself;
        if (byItself && otherInside && !replaced.exchange(true)) {
            replaceHoldingTheLock(*accessor, replacing, *this, lockHeld);
        }
    }

    static void replaceHoldingTheLock(KelvoraAccessor& accessor, Replacing replacing, WaitingForTheAccessor& self,
                                      std::atomic<bool>& lockHeld) {
        lockHeld = true;
        // Time for the other thread to reach the accessor's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (replacing == Replacing::UnsetByItself) {
            accessor.unsetLoggingCallback();
        } else if (replacing == Replacing::ReplacedByItself) {
            accessor.setLoggingCallback(&self, LogModule::KelvoraCore);
        } else {
            accessor.setLoggingCallback(&self.next, LogModule::KelvoraCore);
        }
    }
};

struct ReplacingFromTheScan : KvcScanBusCallback {
    WaitingForTheAccessor* logging = nullptr;
    ResultVoid callback(BusScanInfo, const std::vector<DeviceId>&, int) override {
        if (!logging->replaced.exchange(true)) {
            WaitingForTheAccessor::replaceHoldingTheLock(*logging->accessor, logging->replacing, *logging,
                                                         logging->lockHeld);
        }
        return ResultVoid();
    }
};

// Whether the callback set on a copy's accessor receives a core record that
// copy logs.
bool receivesItsOwnCoreRecord(KelvoraAccessor& accessor) {
    Recording callback;
    accessor.setLoggingCallback(&callback, LogModule::KelvoraCore);
    accessor.setLoggingLevel(LogLevel::Info);
    accessor.unsetLoggingCallback();
    return callback.received("Setting logging level \"Info\" to Kelvora Core.");
}

// The accessor's lock as the plug-in serving the bus was handed it.
std::recursive_timed_mutex& handedToThePlugIn(DeviceWorld& world) {
    const DeviceHandle handle = world.addConnected(1);
    EXPECT_FALSE(world.accessor.getSamplerInterface().getLastError(handle).hasError());
    std::recursive_timed_mutex* lock = world.sim.samplerLock();
    if (lock == nullptr) {
        throw std::runtime_error("the plug-in was handed no lock");
    }
    return *lock;
}

void spinFor(std::chrono::microseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Counts the threads inside it; each call stays a while, so that a removal
// that returned without waiting for it finds it still running.
struct StayingAWhile : KvcLoggingCallback {
    std::atomic<int> inside{0};
    std::atomic<long> calls{0};
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                  size_t) override {
        ++inside;
        ++calls;
        spinFor(std::chrono::microseconds(200));
        --inside;
    }
};

} // namespace

// As an application meets it: one thread logs without the accessor's lock,
// another holds that lock about half the time, and the thread that sets and
// removes the callback holds nothing. It may free the callback once the
// removal returned, so the callback must be running nowhere by then.
TEST(LoggingScenario, RemovingTheCallbackOnAThreadHoldingNoLockWaitsForItsCallsOnOtherThreads) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        std::recursive_timed_mutex& accessorsLock = handedToThePlugIn(world);
        const auto core = spdlog::get("kelvora_core");
        ASSERT_NE(core, nullptr);
        accessor.setLoggingLevel(LogLevel::Info);

        StayingAWhile callback;
        std::atomic<bool> stop{false};
        // Logs only while a round wants it, which keeps the output short.
        std::atomic<bool> wanted{false};
        std::thread logging([&] {
            while (!stop) {
                if (wanted) {
                    core->info("record from outside the accessor's lock");
                } else {
                    std::this_thread::yield();
                }
            }
        });
        std::thread holding([&] {
            while (!stop) {
                {
                    std::lock_guard<std::recursive_timed_mutex> lock(accessorsLock);
                    spinFor(std::chrono::microseconds(50));
                }
                spinFor(std::chrono::microseconds(50));
            }
        });

        constexpr int ROUNDS = 500;
        int stillRunning = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            const long before = callback.calls;
            accessor.setLoggingCallback(&callback, LogModule::KelvoraCore);
            wanted = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (callback.calls == before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            accessor.unsetLoggingCallback();
            stillRunning += callback.inside != 0 ? 1 : 0;
            wanted = false;
        }
        stop = true;
        logging.join();
        holding.join();
        EXPECT_EQ(stillRunning, 0) << "rounds of " << ROUNDS << " in which the removal returned while the "
                                   << "callback still ran on the logging thread";
    });
}

TEST(LoggingScenario, ReplacingTheCallbackWhileTheLockIsHeldFurtherUpDoesNotWaitForOtherThreads) {
    const struct {
        const char* name;
        Replacing replacing;
    } cases[] = {
        {"the callback unsets itself", Replacing::UnsetByItself},
        {"the callback replaces itself", Replacing::ReplacedByItself},
        {"a scan callback replaces the logging callback", Replacing::ReplacedByAScanCallback},
        {"a thread holding the lock handed to the plug-in unsets it", Replacing::UnsetHoldingThePlugInsLock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withOpenSimBus(
            [&](DeviceWorld& world) {
                KelvoraAccessor& accessor = world.accessor;
                const auto core = spdlog::get("kelvora_core");
                ASSERT_NE(core, nullptr);
                accessor.setLoggingLevel(LogLevel::Info);
                std::recursive_timed_mutex* pluginsLock =
                    c.replacing == Replacing::UnsetHoldingThePlugInsLock ? &handedToThePlugIn(world) : nullptr;
                WaitingForTheAccessor logging;
                logging.accessor = &accessor;
                logging.replacing = c.replacing;
                accessor.setLoggingCallback(&logging, LogModule::KelvoraCore);

                // A record from outside the accessor's lock puts the other
                // thread inside the callback.
                std::thread other([&] {
                    logging.otherThread = std::this_thread::get_id();
                    core->info("record of the other thread");
                });
                ASSERT_TRUE(waitFor(logging.otherInside));

                if (c.replacing == Replacing::ReplacedByAScanCallback) {
                    world.sim.setDevicesOnBus(SIM_BUS, {world.device(1)});
                    ReplacingFromTheScan scan;
                    scan.logging = &logging;
                    EXPECT_FALSE(accessor.scanDevices(SIM_BUS, &scan).hasError());
                } else if (c.replacing == Replacing::UnsetHoldingThePlugInsLock) {
                    // As a plug-in's own thread does, e.g. around a sampler
                    // notification that removes the callback.
                    std::lock_guard<std::recursive_timed_mutex> lock(*pluginsLock);
                    logging.replaced = true;
                    WaitingForTheAccessor::replaceHoldingTheLock(accessor, Replacing::UnsetByItself, logging,
                                                                 logging.lockHeld);
                } else {
                    // Logs under the accessor's lock.
                    accessor.setLoggingLevel(LogLevel::Info);
                }
                other.join();
                EXPECT_TRUE(logging.replaced);
                EXPECT_TRUE(logging.otherCalled);

                if (c.replacing == Replacing::ReplacedByAScanCallback) {
                    core->info("record for the new callback");
                    EXPECT_TRUE(logging.next.received("record for the new callback"));
                }
                accessor.unsetLoggingCallback();
            },
            DEADLOCK_LIMIT);
    }
}

// A second copy of the library loads while the first logs on several
// threads. The logging library reads a logger's sink list for every record
// without a lock, so the second copy must leave the first one's logger as it
// is; its own callback still receives its own core records.
TEST(LoggingScenario, LoadingASecondCopyLeavesTheFirstCopysLoggerAsItIs) {
    runInOwnProcess([] {
        Scenario first;
        first.load();
        const auto core = spdlog::get("kelvora_core");
        ASSERT_NE(core, nullptr);
        const std::vector<spdlog::sink_ptr> sinksBefore = core->sinks();

        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<std::thread> logging;
        for (int t = 0; t < 4; ++t) {
            logging.emplace_back([&, t] {
                for (int i = 0; !stop; ++i) {
                    core->info("first copy, thread {} record {}", t, i);
                    // What the logging library does for each record, here
                    // where the sanitizer sees it.
                    for (const auto& sink : core->sinks()) {
                        (void)sink->should_log(spdlog::level::info);
                    }
                    if (i == 0) {
                        ++started;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        }
        while (started < 4) {
            std::this_thread::yield();
        }

        Scenario second;
        const bool ownRecords = receivesItsOwnCoreRecord(second.load());

        stop = true;
        for (auto& thread : logging) {
            thread.join();
        }
        EXPECT_TRUE(ownRecords);
        EXPECT_EQ(core->sinks(), sinksBefore) << "the first copy's logger was changed";
        EXPECT_EQ(spdlog::get("kelvora_core"), core);
    });
}

// Another copy of the library in the process registered "kelvora_core" in
// the logging library they share; this copy adopts that logger.
TEST(LoggingScenario, TheCallbackReceivesTheCoreRecordsOfACopyThatAdoptedTheCoreLogger) {
    runInOwnProcess([] {
        spdlog::register_logger(std::make_shared<spdlog::logger>("kelvora_core"));
        Scenario scenario;
        EXPECT_TRUE(receivesItsOwnCoreRecord(scenario.load()));
    });
}
