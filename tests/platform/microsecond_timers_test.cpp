/*
 * Tests the microsecond timer functions of the platform layer and the service object that binds
 * and forwards to them. Time points are seconds plus microseconds on a relative clock. The
 * arithmetic tests use fixed points. The sleep and wait tests time real calls with steady_clock,
 * demanding they never return early and allowing up to LATE_LIMIT late. Interrupter sends signals
 * to the sleeping thread to show which sleeps resume and which pass the interruption on.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/service_object.hpp"
#include "platform/usec_timers_api_srv.hpp"

namespace {

using platform::any::timepoint_t;
using Clock = std::chrono::steady_clock;

// Generous: these machines are shared and noisy; only "never early" is exact.
constexpr auto LATE_LIMIT = std::chrono::seconds(2);

TEST(TimePoints, Arithmetic) {
    const timepoint_t point{2, 5};
    // The result is seconds*1000000+microseconds in 64 bits, so the largest point {UINT32_MAX,
    // 999999} does not overflow; a null point gives 0.
    EXPECT_EQ(castTimePointToUsec(&point), 2000005u);
    const timepoint_t last{UINT32_MAX, 999999};
    EXPECT_EQ(castTimePointToUsec(&last), uint64_t{UINT32_MAX} * 1000000 + 999999);
    EXPECT_EQ(castTimePointToUsec(nullptr), 0u);

    struct Case {
        timepoint_t start;
        timepoint_t end;
        uint64_t result;
        timepoint_t elapsed; // {9, 9}: left as it was
    };
    // Worked row: from {5, 900000} to {7, 100000} is 7.1 s minus 5.9 s, so 1200000, with one
    // second borrowed into {1, 200000}.
    const Case cases[] = {
        {{5, 900000}, {7, 100000}, 1200000, {1, 200000}},
        {{5, 100000}, {7, 900000}, 2800000, {2, 800000}},
        {{5, 100000}, {5, 100000}, 0, {0, 0}},
        {{7, 100000}, {5, 900000}, 0, {9, 9}},  // end before start
        {{5, 100001}, {5, 100000}, 0, {9, 9}},
    };
    for (const Case& c : cases) {
        timepoint_t elapsed{9, 9};
        EXPECT_EQ(evalElapsedTimeUsec(&c.start, &c.end, &elapsed), c.result);
        EXPECT_EQ(elapsed.seconds, c.elapsed.seconds);
        EXPECT_EQ(elapsed.microseconds, c.elapsed.microseconds);
        EXPECT_EQ(evalElapsedTimeUsec(&c.start, &c.end, nullptr), c.result);
    }
    timepoint_t same{3, 4};
    timepoint_t elapsed{9, 9};
    EXPECT_EQ(evalElapsedTimeUsec(&same, &same, &elapsed), 0u);
    EXPECT_EQ(elapsed.seconds, 0u);
    EXPECT_EQ(elapsed.microseconds, 0u);
}

TEST(TimePoints, DeadlinesCarryIntoSeconds) {
    // 2500000 carries two whole seconds into the deadline; the microseconds part must stay below a
    // million whatever the interval.
    for (uint32_t interval : {0u, 1u, 999999u, 1000000u, 2500000u}) {
        timepoint_t before{};
        timepoint_t deadline{};
        timepoint_t after{};
        ASSERT_EQ(getRelativeTimePoint(&before), S_OK);
        ASSERT_EQ(startUsecTimer(&deadline, interval), S_OK);
        ASSERT_EQ(getRelativeTimePoint(&after), S_OK);
        EXPECT_LT(deadline.microseconds, 1000000u);
        // The deadline must lie between the clock read before and the clock read after, each plus
        // the interval, which shows it is taken from the current time.
        EXPECT_GE(castTimePointToUsec(&deadline), castTimePointToUsec(&before) + interval);
        EXPECT_LE(castTimePointToUsec(&deadline), castTimePointToUsec(&after) + interval);
    }
    EXPECT_EQ(startUsecTimer(nullptr, 1), E_POINTER);
    EXPECT_EQ(getRelativeTimePoint(nullptr), E_POINTER);
    EXPECT_EQ(isUsecTimerExpired(nullptr), E_POINTER);
}

TEST(TimePoints, ExpiryComparesSecondsThenMicroseconds) {
    timepoint_t now{};
    ASSERT_EQ(getRelativeTimePoint(&now), S_OK);
    // A deadline equal to now counts as expired.
    EXPECT_EQ(isUsecTimerExpired(&now), S_OK);
    // Seconds decide first, so 999999 microseconds do not matter one second back, and {now + 1, 0}
    // is not yet reached even late in the current second.
    const timepoint_t past{now.seconds - 1, 999999};
    EXPECT_EQ(isUsecTimerExpired(&past), S_OK);
    const timepoint_t future{now.seconds + 100, 0};
    EXPECT_EQ(isUsecTimerExpired(&future), S_FALSE);
    const timepoint_t laterInTheSecond{now.seconds + 1, 0};
    EXPECT_EQ(isUsecTimerExpired(&laterInTheSecond), S_FALSE);
    const uint64_t clock = getRelativeTimeAsUsec();
    EXPECT_GE(clock, castTimePointToUsec(&now));
}

TEST(SleepUsec, CoarseSleepLeavesAtLeastOneMillisecondToSpin) {
    struct Case {
        uint32_t microseconds;
        uint32_t milliseconds;
    };
    // The table fits floor(us / 1000) - 1 with 0 as the least value. For example, 12345 gives 12 -
    // 1 = 11, and anything below 2000 gives 0, so at least one millisecond of the interval is left
    // for the fine wait.
    const Case cases[] = {{0, 0},    {999, 0},  {1000, 0},  {1500, 0},   {2000, 1},    {3999, 2},
                          {4000, 3}, {4500, 3}, {4999, 3},  {5000, 4},   {12345, 11},  {UINT32_MAX, 4294966}};
    for (const Case& c : cases) {
        EXPECT_EQ(coarseSleepMilliseconds(c.microseconds), c.milliseconds) << c.microseconds;
    }
}

TEST(SleepUsec, NeverReturnsEarly) {
    for (uint32_t interval : {0u, 999u, 1500u, 4500u, 5000u, 12000u}) {
        const auto start = Clock::now();
        EXPECT_EQ(sleepUsec(interval), S_OK);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::microseconds(interval)) << interval;
        EXPECT_LT(took, std::chrono::microseconds(interval) + LATE_LIMIT) << interval;
    }
}

TEST(WaitUsec, NeverReturnsEarly) {
    for (uint32_t interval : {0u, 1u, 700u, 3000u}) {
        const auto start = Clock::now();
        EXPECT_EQ(waitUsec(interval), S_OK);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::microseconds(interval)) << interval;
        EXPECT_LT(took, std::chrono::microseconds(interval) + LATE_LIMIT) << interval;
    }
}

void ignoreSignal(int) {}

// Sends SIGUSR1 to the calling thread every few milliseconds until destroyed,
// with a handler installed without SA_RESTART, so a sleep in progress is cut
// short even when the thread is slow to start sleeping.
class Interrupter {
public:
    Interrupter() : target(pthread_self()) {
        // Value-initialised, so sa_flags is zero and SA_RESTART is off; the old action is kept for
        // the destructor.
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
        thread = std::thread([this] {
            while (!stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Checked again after the pause, so a stop set during the 5 ms sleep sends no
                // further signal.
                if (!stop.load()) {
                    pthread_kill(target, SIGUSR1);
                }
            }
        });
    }
    ~Interrupter() {
        // The thread is joined before the old action is restored, so every signal it sent arrives
        // while the ignoring handler is in place; the default action of SIGUSR1 would end the
        // process.
        stop.store(true);
        thread.join();
        sigaction(SIGUSR1, &previous, nullptr);
    }

private:
    pthread_t target;
    struct sigaction previous {};
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST(SleepUsec, InterruptedCoarseSleepStillWaitsTheWholeInterval) {
    const auto start = Clock::now();
    {
        Interrupter interrupter;
        // Many signals arrive during the 200 ms. S_OK and the total time show that sleepUsec goes
        // back to sleep for the rest of the interval after each one.
        EXPECT_EQ(sleepUsec(200000), S_OK);
    }
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(200000));
}

TEST(PosixSleeps, PassInterruptionsOn) {
    EXPECT_EQ(posixUSleep(1000), S_OK);
    const auto start = Clock::now();
    EXPECT_EQ(posixNanoSleep(2000000), S_OK);
    EXPECT_GE(Clock::now() - start, std::chrono::nanoseconds(2000000));
    // Lives until the end of the test, so the three-second sleep below is cut short within a few
    // milliseconds.
    Interrupter interrupter;
    // posixNanoSleep returns the interruption as a failure code instead of sleeping on.
    EXPECT_EQ(posixNanoSleep(3000000000u), static_cast<HRESULT>(0x80070004u));
}

using TimersObject = ServiceObject<IPosixMicrosecondTimers>;

TEST(MicrosecondTimers, ServedForBothIdentifiersAndAnswersItsInterfaces) {
    for (const _GUID* iid : {&IID_IMicrosecondTimers, &IID_IPosixMicrosecondTimers}) {
        // The object must behave the same whichever of the two identifiers it was made for.
        TimersObject timers(*iid);
        ASSERT_NE(timers.service, nullptr);
        for (const _GUID* answered : {&IID_IMicrosecondTimers, &IID_IPosixMicrosecondTimers, &IID_IFunctionBinder}) {
            void* again = nullptr;
            // Each successful query adds a reference that the Release in this loop gives back.
            ASSERT_EQ(timers->QueryInterface(*answered, &again), S_OK);
            EXPECT_EQ(again, static_cast<void*>(timers.service));
            timers->Release();
        }
        void* other = nullptr;
        // The Windows timer identifier is refused and the out pointer is left null.
        EXPECT_EQ(timers->QueryInterface(IID_IWindowsMicrosecondTimers, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
    }
}

TEST(MicrosecondTimers, BindsTheTenFunctionsByName) {
    TimersObject timers(IID_IMicrosecondTimers);
    struct Case {
        const char* name;
        void (*function)();
    };
    const Case cases[] = {
        {"castTimePointToUsec", reinterpret_cast<void (*)()>(castTimePointToUsec)},
        {"startUsecTimer", reinterpret_cast<void (*)()>(startUsecTimer)},
        {"isUsecTimerExpired", reinterpret_cast<void (*)()>(isUsecTimerExpired)},
        {"getRelativeTimePoint", reinterpret_cast<void (*)()>(getRelativeTimePoint)},
        {"getRelativeTimeAsUsec", reinterpret_cast<void (*)()>(getRelativeTimeAsUsec)},
        {"evalElapsedTimeUsec", reinterpret_cast<void (*)()>(evalElapsedTimeUsec)},
        {"sleepUsec", reinterpret_cast<void (*)()>(sleepUsec)},
        {"waitUsec", reinterpret_cast<void (*)()>(waitUsec)},
        {"posixUSleep", reinterpret_cast<void (*)()>(posixUSleep)},
        {"posixNanoSleep", reinterpret_cast<void (*)()>(posixNanoSleep)},
        {"referenceUsecTimers", nullptr},
        {"dereferenceUsecTimers", nullptr},
        {"winSleepUsecHighRes", nullptr},
    };
    // The ten POSIX names bind to the free functions themselves; the reference, dereference and
    // Windows names give E_NOTIMPL and leave out null.
    for (const Case& c : cases) {
        long (*out)() = nullptr;
        EXPECT_EQ(timers->BindFunction(out, c.name), c.function != nullptr ? S_OK : E_NOTIMPL) << c.name;
        EXPECT_EQ(reinterpret_cast<void (*)()>(out), c.function) << c.name;
    }
}

TEST(MicrosecondTimers, SlotsForwardToTheFunctions) {
    TimersObject timers(IID_IPosixMicrosecondTimers);
    const timepoint_t point{2, 5};
    EXPECT_EQ(timers->CastTimePointToMicroseconds(point), 2000005u);
    timepoint_t deadline{};
    // The deadline is 1 ms ahead and the 2 ms wait below outlasts it. So it must read as expired,
    // and the elapsed time from it to now is at least 1000 microseconds.
    ASSERT_EQ(timers->StartMicrosecondsTimer(deadline, 1000), S_OK);
    const auto start = Clock::now();
    EXPECT_EQ(timers->WaitMicroseconds(2000), S_OK);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(2000));
    EXPECT_EQ(timers->IsMicrosecondsTimerExpired(deadline), S_OK);
    timepoint_t now{};
    ASSERT_EQ(timers->GetRelativeTimePoint(now), S_OK);
    timepoint_t elapsed{};
    EXPECT_GE(timers->EvalElapsedTimeMicroseconds(deadline, now, &elapsed), 1000u);
    EXPECT_GE(timers->GetRelativeTimeMicroseconds(), castTimePointToUsec(&now));
    EXPECT_EQ(timers->SleepMicroseconds(100), S_OK);
    EXPECT_EQ(timers->MicroSleep(100), S_OK);
    EXPECT_EQ(timers->NanoSleep(1000), S_OK);
}

} // namespace
