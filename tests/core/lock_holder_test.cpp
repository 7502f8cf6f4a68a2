#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/lock_holder.hpp"

using kvc::mayHoldLock;

// Waiting for another thread is safe exactly when the answer is false.
TEST(LockHolder, TellsWhetherTheCallingThreadHoldsARecursiveLockAtAnyDepth) {
    std::recursive_timed_mutex mutex;
    EXPECT_FALSE(mayHoldLock(mutex)) << "nobody holds it";
    {
        std::lock_guard<std::recursive_timed_mutex> outer(mutex);
        EXPECT_TRUE(mayHoldLock(mutex)) << "held once";
        {
            std::lock_guard<std::recursive_timed_mutex> inner(mutex);
            EXPECT_TRUE(mayHoldLock(mutex)) << "held twice";
        }
        EXPECT_TRUE(mayHoldLock(mutex)) << "still held by the outer frame";
    }
    EXPECT_FALSE(mayHoldLock(mutex)) << "released again";

    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::lock_guard<std::recursive_timed_mutex> lock(mutex);
        held = true;
        while (!done) {
            std::this_thread::yield();
        }
    });
    while (!held) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(mayHoldLock(mutex)) << "held by another thread";
    done = true;
    other.join();
}
