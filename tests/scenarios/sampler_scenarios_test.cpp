#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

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
