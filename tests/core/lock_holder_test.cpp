#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/lock_holder.hpp"

using kvc::holdsLock;

namespace {

void spinFor(std::chrono::microseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

} // namespace

// Waiting for another thread is safe exactly when the answer is false. The
// library takes the lock with lock(); a plug-in handed the mutex may take it
// any way the type offers.
TEST(LockHolder, TellsWhetherTheCallingThreadHoldsARecursiveLockAtAnyDepth) {
    const struct {
        const char* name;
        bool (*take)(std::recursive_timed_mutex&);
    } ways[] = {
        {"lock", [](std::recursive_timed_mutex& m) { return m.lock(), true; }},
        {"try_lock", [](std::recursive_timed_mutex& m) { return m.try_lock(); }},
        {"try_lock_for", [](std::recursive_timed_mutex& m) { return m.try_lock_for(std::chrono::seconds(1)); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::recursive_timed_mutex mutex;
        EXPECT_FALSE(holdsLock(mutex)) << "nobody ever held it";
        ASSERT_TRUE(way.take(mutex));
        EXPECT_TRUE(holdsLock(mutex)) << "held once";
        ASSERT_TRUE(way.take(mutex));
        EXPECT_TRUE(holdsLock(mutex)) << "held twice";
        mutex.unlock();
        EXPECT_TRUE(holdsLock(mutex)) << "still held once";
        mutex.unlock();
        EXPECT_FALSE(holdsLock(mutex)) << "released again";

        std::atomic<bool> held{false};
        std::atomic<bool> done{false};
        std::thread other([&] {
            const bool taken = way.take(mutex);
            held = true;
            while (!done) {
                std::this_thread::yield();
            }
            if (taken) {
                mutex.unlock();
            }
        });
        while (!held) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(holdsLock(mutex)) << "held by another thread";
        done = true;
        other.join();
        EXPECT_FALSE(holdsLock(mutex)) << "released by the other thread";
    }
}

// The question is asked of a lock that other threads take and release all
// the time: for a thread that holds nothing the answer must never be "held",
// or it would not wait for what runs on those threads.
TEST(LockHolder, AnswersNotHeldWhileOtherThreadsTakeTheLockAllTheTime) {
    std::recursive_timed_mutex mutex;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    // Holds the lock about half the time, a few microseconds at once.
    auto holdHalfTheTime = [&] {
        while (!stop) {
            mutex.lock();
            started = true;
            spinFor(std::chrono::microseconds(20));
            mutex.unlock();
            spinFor(std::chrono::microseconds(20));
        }
    };
    std::thread first(holdHalfTheTime);
    std::thread second(holdHalfTheTime);
    while (!started) {
        std::this_thread::yield();
    }
    int saidHeld = 0;
    constexpr int QUESTIONS = 20000;
    for (int i = 0; i < QUESTIONS; ++i) {
        saidHeld += holdsLock(mutex) ? 1 : 0;
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(saidHeld, 0) << "of " << QUESTIONS << " questions";
}
