// The core logging callback in a process of its own: replaced while other
// threads are inside it, and attached to a core logger that another copy of
// the library registered first.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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
// further up the replacing thread.
enum class Replacing { UnsetByItself, ReplacedByItself, ReplacedByAScanCallback };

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
        if (replacing != Replacing::ReplacedByAScanCallback && otherInside && !replaced.exchange(true)) {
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

} // namespace

TEST(LoggingScenario, ReplacingTheCallbackWhileTheLockIsHeldFurtherUpDoesNotWaitForOtherThreads) {
    const struct {
        const char* name;
        Replacing replacing;
    } cases[] = {
        {"the callback unsets itself", Replacing::UnsetByItself},
        {"the callback replaces itself", Replacing::ReplacedByItself},
        {"a scan callback replaces the logging callback", Replacing::ReplacedByAScanCallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withOpenSimBus(
            [&](DeviceWorld& world) {
                KelvoraAccessor& accessor = world.accessor;
                const auto core = spdlog::get("kelvora_core");
                ASSERT_NE(core, nullptr);
                accessor.setLoggingLevel(LogLevel::Info);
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

// Another copy of the library in the process registered "kelvora_core" in
// the logging library they share; this copy adopts that logger.
TEST(LoggingScenario, TheCallbackReceivesTheCoreRecordsOfACopyThatAdoptedTheCoreLogger) {
    runInOwnProcess([] {
        spdlog::register_logger(std::make_shared<spdlog::logger>("kelvora_core"));
        Scenario scenario;
        KelvoraAccessor& accessor = scenario.load();
        Recording callback;
        accessor.setLoggingCallback(&callback, LogModule::KelvoraCore);
        accessor.setLoggingLevel(LogLevel::Info);
        accessor.unsetLoggingCallback();
        EXPECT_TRUE(callback.received("Setting logging level \"Info\" to Kelvora Core."));
    });
}
