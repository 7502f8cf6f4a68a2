#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

// Collects notifications; what each does besides is up to the test.
class Notifications : public SamplerNotify {
public:
    std::function<void()> action;

    void notify(const ResultVoid&, SamplerState state, const std::vector<SampleData>& samples,
                int64_t applicationData) override {
        if (action) {
            action();
        }
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        states.push_back(static_cast<int>(state));
        sampleCount += samples.size();
        data.push_back(applicationData);
        changed.notify_all();
    }

    // Waits until a notification in one of the final states came.
    bool waitForEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return !states.empty() &&
                   (states.back() == kvsim::SAMPLER_COMPLETED || states.back() == kvsim::SAMPLER_STOPPED);
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    std::vector<int> states;
    size_t sampleCount = 0;
    std::vector<int64_t> data;
};

struct SamplerCall {
    const char* operation;
    std::function<ResultVoid(SamplerInterface&, DeviceHandle)> call;
};

const std::vector<SamplerCall> SAMPLER_CALLS = {
    {"sampler.configure",
     [](SamplerInterface& s, DeviceHandle h) { return s.configure(h, SamplerConfiguration()); }},
    {"sampler.start", [](SamplerInterface& s, DeviceHandle h) { return s.start(h, nullptr, 5); }},
    {"sampler.getData", [](SamplerInterface& s, DeviceHandle h) { return ResultVoid(s.getData(h)); }},
    {"sampler.stop", [](SamplerInterface& s, DeviceHandle h) { return s.stop(h); }},
    {"sampler.getState", [](SamplerInterface& s, DeviceHandle h) { return ResultVoid(s.getState(h)); }},
    {"sampler.getLastError", [](SamplerInterface& s, DeviceHandle h) { return s.getLastError(h); }},
};

// The first notification of a run does `first`; every notification counts
// itself while it runs, and those that begin after `closeReturned` is set.
class ClosingProbe : public SamplerNotify {
public:
    std::function<void()> first;
    std::atomic<int> running{0};
    std::atomic<bool> closeReturned{false};
    std::atomic<int> afterClose{0};

    void notify(const ResultVoid&, SamplerState, const std::vector<SampleData>&, int64_t) override {
        ++running;
        if (closeReturned) {
            ++afterClose;
        }
        if (!firstDone.exchange(true)) {
            first();
        }
        --running;
    }

private:
    std::atomic<bool> firstDone{false};
};

// The address space of this process.
size_t addressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

TEST(SamplerScenario, BadHandlesAndUnconnectedDevicesNeverReachThePlugIn) {
    withOpenSimBus([](DeviceWorld& world) {
        SamplerInterface& sampler = world.accessor.getSamplerInterface();
        const DeviceHandle unconnected = world.add(1);
        for (const SamplerCall& c : SAMPLER_CALLS) {
            SCOPED_TRACE(c.operation);
            expectError(c.call(sampler, handleOf(0x70000)), KvcErrorCode::InvalidArgument,
                        "The handle of the device is invalid.");
            expectError(c.call(sampler, unconnected), KvcErrorCode::InvalidState, "The device is not connected.");
        }
        const auto state = sampler.getState(handleOf(0x70000));
        EXPECT_EQ(static_cast<int>(state.getResult()), 0);
        EXPECT_TRUE(sampler.getData(unconnected).getResult().empty());
        EXPECT_EQ(callCount(world.sim, "getSamplerInterface"), 0u);
    });
}

TEST(SamplerScenario, EveryCallAsksThePlugInForItsSamplerAndPassesItsAnswersBack) {
    withOpenSimBus([](DeviceWorld& world) {
        SamplerInterface& sampler = world.accessor.getSamplerInterface();
        EXPECT_EQ(&sampler, &world.accessor.getSamplerInterface());
        const DeviceHandle handle = world.addConnected(1);
        for (const SamplerCall& c : SAMPLER_CALLS) {
            SCOPED_TRACE(c.operation);
            world.sim.clearJournal();
            world.sim.setAnswer(c.operation, kvsim::Answer::error(KvcErrorCode::ProtocolError, c.operation, 11));
            expectError(c.call(sampler, handle), KvcErrorCode::ProtocolError, c.operation, 11);
            EXPECT_EQ(callCount(world.sim, "getSamplerInterface"), 1u);
            const auto calls = kvsim::callsOf(world.sim, c.operation);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NE(calls[0].arguments.at(0), handle.toString());
        }

        // A plug-in that cannot hand out a sampler, by error or by a null
        // sampler, is an error and nothing is called on it.
        world.sim.setAnswer("getSamplerInterface", kvsim::Answer::error(KvcErrorCode::OperationNotSupported, "none"));
        expectError(sampler.stop(handle), KvcErrorCode::OperationNotSupported, "none");
        world.sim.setAnswer("getSamplerInterface", kvsim::Answer());
        world.sim.setSamplerAvailable(false);
        world.sim.clearJournal();
        const auto missing = sampler.getState(handle);
        EXPECT_EQ(missing.getErrorCode(), KvcErrorCode::GeneralError);
        EXPECT_EQ(callCount(world.sim, "sampler.getState"), 0u);
    });
}

TEST(SamplerScenario, ThePlugInGetsTheAccessorsOwnLock) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.addConnected(1);
        ASSERT_FALSE(accessor.getSamplerInterface().getLastError(handle).hasError());
        std::recursive_timed_mutex* handedOver = world.sim.samplerLock();
        ASSERT_NE(handedOver, nullptr);

        // Holding it keeps every other thread out of the accessor.
        handedOver->lock();
        std::atomic<bool> entered{false};
        auto other = std::async(std::launch::async, [&] {
            accessor.getDeviceIds();
            entered = true;
        });
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_FALSE(entered);
        handedOver->unlock();
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(entered);
    });
}

TEST(SamplerScenario, NotificationsFromThePlugInsThreadMayUseTheAccessor) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        SamplerInterface& sampler = accessor.getSamplerInterface();
        const DeviceHandle handle = world.addConnected(1);
        world.sim.setNumber(1, OdIndex(0x6064, 0), 99);
        world.sim.setSampleCount(20);

        Notifications notifications;
        std::atomic<int> reads{0};
        notifications.action = [&] {
            if (accessor.readNumber(handle, OdIndex(0x6064, 0)).getResult() == 99) {
                ++reads;
            }
        };
        ASSERT_FALSE(sampler.configure(handle, SamplerConfiguration()).hasError());
        ASSERT_FALSE(sampler.start(handle, &notifications, 1234).hasError());
        // Meanwhile the application goes on using the accessor and the
        // sampler from its own thread.
        size_t fetched = 0;
        for (int i = 0; i < 50; ++i) {
            accessor.getDeviceVendorId(handle);
            fetched += sampler.getData(handle).getResult().size();
            sampler.getState(handle);
        }
        ASSERT_TRUE(notifications.waitForEnd());
        world.sim.joinThreads();
        fetched += sampler.getData(handle).getResult().size();

        EXPECT_EQ(notifications.sampleCount, 20u);
        EXPECT_EQ(fetched, 20u);
        EXPECT_EQ(reads, 21);
        EXPECT_EQ(notifications.states.back(), kvsim::SAMPLER_COMPLETED);
        for (const auto id : notifications.threads) {
            EXPECT_NE(id, std::this_thread::get_id());
        }
        for (const int64_t data : notifications.data) {
            EXPECT_EQ(data, 1234);
        }
        EXPECT_EQ(static_cast<int>(sampler.getState(handle).getResult()), kvsim::SAMPLER_COMPLETED);
    });
}

TEST(SamplerScenario, StoppingWhileTheSamplerWaitsForTheLockDoesNotDeadlock) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        SamplerInterface& sampler = accessor.getSamplerInterface();
        const DeviceHandle handle = world.addConnected(1);
        world.sim.setSampleCount(1000000);
        Notifications notifications;
        ASSERT_FALSE(sampler.start(handle, &notifications, 0).hasError());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(sampler.stop(handle).hasError());
        ASSERT_TRUE(notifications.waitForEnd());
        world.sim.joinThreads();
        EXPECT_EQ(notifications.states.back(), kvsim::SAMPLER_STOPPED);
        EXPECT_LT(notifications.sampleCount, 1000000u);
    });
}

// A notification that uses the accessor (getState, a natural thing to do in
// one) while its bus is closed, by another thread or by the notification
// itself: the close returns, with no notification of the bus running, and
// none begins afterwards, so the application may free the object then. A
// close that waited for the notification under the accessor's lock would
// never return: the process's deadline catches that.
TEST(SamplerScenario, ClosingABusWhileANotificationUsesTheAccessorEndsItsDeliveries) {
    for (const bool byTheNotification : {false, true}) {
        SCOPED_TRACE(byTheNotification ? "closed by the notification" : "closed by another thread");
        withOpenSimBus(
            [&](DeviceWorld& world) {
                KelvoraAccessor& accessor = world.accessor;
                SamplerInterface& sampler = accessor.getSamplerInterface();
                const DeviceHandle handle = world.addConnected(1);
                world.sim.setSampleCount(1000000);
                ASSERT_FALSE(sampler.getState(handle).hasError());
                std::recursive_timed_mutex& accessorLock = *world.sim.samplerLock();

                ClosingProbe probe;
                std::promise<void> inFlight;
                std::promise<void> closing;
                std::shared_future<void> closingStarted = closing.get_future().share();
                std::atomic<bool> askedState{false};
                std::atomic<int> runningAtReturn{-1};
                std::promise<ResultVoid> closedInside;
                probe.first = [&] {
                    if (byTheNotification) {
                        sampler.getState(handle);
                        askedState = true;
                        const ResultVoid closed = accessor.closeBusHardware(SIM_BUS);
                        probe.closeReturned = true;
                        closedInside.set_value(closed);
                        return;
                    }
                    inFlight.set_value();
                    closingStarted.wait();
                    // Until the close holds the accessor's lock, or this
                    // thread does (then the close waits for it to be free).
                    while (!kvsim::isHeld(accessorLock)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    sampler.getState(handle);
                    askedState = true;
                };
                ASSERT_FALSE(sampler.start(handle, &probe, 7).hasError());

                if (byTheNotification) {
                    auto closed = closedInside.get_future();
                    ASSERT_EQ(closed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
                    EXPECT_FALSE(closed.get().hasError());
                } else {
                    ASSERT_EQ(inFlight.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
                    closing.set_value();
                    const ResultVoid closed = accessor.closeBusHardware(SIM_BUS);
                    runningAtReturn = probe.running.load();
                    probe.closeReturned = true;
                    EXPECT_FALSE(closed.hasError()) << closed.getError();
                    EXPECT_EQ(runningAtReturn, 0);
                }
                world.sim.joinThreads();
                EXPECT_TRUE(askedState);
                EXPECT_EQ(probe.afterClose, 0);
                EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
            },
            std::chrono::seconds(30));
    }
}

// Each start runs on a thread of the plug-in's own; a monitoring application
// that samples periodically on an open bus starts for ever, and the threads
// of ended runs must not pile up (8 MB of address space each).
TEST(SamplerScenario, StartingAndStoppingForEverKeepsTheAddressSpaceFlat) {
    withOpenSimBus(
        [](DeviceWorld& world) {
            SamplerInterface& sampler = world.accessor.getSamplerInterface();
            const DeviceHandle handle = world.addConnected(1);
            world.sim.setSampleCount(1000000);
            const auto cycles = [&](int count) {
                for (int i = 0; i < count; ++i) {
                    ASSERT_FALSE(sampler.start(handle, nullptr, i).hasError());
                    ASSERT_FALSE(sampler.stop(handle).hasError());
                    if (i % 1000 == 0) {
                        world.sim.clearJournal();
                    }
                }
            };
            // Past the first cycles the allocator's arenas and the stacks
            // it keeps for reuse are in place; what remains is the threads
            // still running at the moment, a few.
            cycles(10000);
            const size_t before = addressSpaceBytes();
            cycles(100000);
            const size_t after = addressSpaceBytes();
            EXPECT_LT(after, before + (size_t{512} << 20))
                << "from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
            world.sim.joinThreads();
        },
        std::chrono::seconds(600));
}
