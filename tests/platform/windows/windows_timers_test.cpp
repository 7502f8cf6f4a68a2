// The Windows timers: the reference-counted clock, the version-dependent
// answers (as pure rules, and as the system reports them: this program runs
// twice, wine reporting Windows 7 and Windows 10), and the Windows sleeps.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "kelvora/platform/microsecond_timers.hpp"
#include "platform/windows/windows_timers.hpp"

namespace {

using platform::any::timepoint_t;
using platform::windows::OsVersion;

// What every timer function answers while no reference to the clock is held.
constexpr HRESULT NO_REFERENCE = static_cast<HRESULT>(0x80070001u);

// Builds an OsVersion from its three parts for the rule tables.
OsVersion version(uint32_t major, uint32_t minor, uint32_t build) {
    OsVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    return v;
}

// Runs first in declaration order: nothing has bound the period functions.
TEST(WindowsTimers, EndPeriodBeforeAnythingIsBoundAnswersOne) {
    // An unbound end call answers 1. Once the period functions are bound, the same call answers 0
    // (BeginAndEndPeriodReachTheSystem).
    EXPECT_EQ(winTimeEndPeriod(1), 1u);
}

// The clock answers only while the reference count is above zero. At zero, calls give NO_REFERENCE
// or 0, and a dereference leaves the count at 0.
TEST(WindowsTimers, TheClockNeedsAReference) {
    ASSERT_EQ(platform::windows::timerReferenceCount(), 0u);
    timepoint_t now{};
    EXPECT_EQ(getRelativeTimePoint(&now), NO_REFERENCE);
    EXPECT_EQ(getRelativeTimeAsUsec(), 0u);
    EXPECT_EQ(isUsecTimerExpired(&now), NO_REFERENCE);
    EXPECT_EQ(sleepUsec(10), NO_REFERENCE);
    EXPECT_EQ(waitUsec(10), NO_REFERENCE);
    // A zero wait succeeds even without a reference.
    EXPECT_EQ(waitUsec(0), S_OK); // nothing to wait for
    EXPECT_EQ(dereferenceUsecTimers(), NO_REFERENCE);
    EXPECT_EQ(platform::windows::timerReferenceCount(), 0u);

    // Two references need two dereferences: after the first the clock still answers, after the
    // second it answers NO_REFERENCE again.
    ASSERT_EQ(referenceUsecTimers(), S_OK);
    ASSERT_EQ(referenceUsecTimers(), S_OK);
    EXPECT_EQ(platform::windows::timerReferenceCount(), 2u);
    EXPECT_EQ(getRelativeTimePoint(&now), S_OK);
    // The microseconds part of a time point stays below one second.
    EXPECT_LT(now.microseconds, 1000000u);
    EXPECT_NE(getRelativeTimeAsUsec(), 0u);
    EXPECT_EQ(dereferenceUsecTimers(), S_OK);
    EXPECT_EQ(getRelativeTimePoint(&now), S_OK) << "one reference is still held";
    EXPECT_EQ(dereferenceUsecTimers(), S_OK);
    EXPECT_EQ(getRelativeTimePoint(&now), NO_REFERENCE);
    EXPECT_EQ(getRelativeTimeAsUsec(), 0u);
}

// Holds one clock reference for the whole test and releases it in TearDown.
class WindowsTimersReferenced : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(referenceUsecTimers(), S_OK); }
    void TearDown() override { EXPECT_EQ(dereferenceUsecTimers(), S_OK); }
};

// A loaded machine may stop this thread for milliseconds between any two
// calls: a fresh deadline is checked far in the future, and the time a short
// one takes to expire is measured from before it was started.
TEST_F(WindowsTimersReferenced, DeadlinesExpire) {
    timepoint_t distant{};
    // 600000000 microseconds is ten minutes, so this deadline cannot have expired at the next
    // line, however long the thread is stopped.
    ASSERT_EQ(startUsecTimer(&distant, 600000000), S_OK);
    EXPECT_EQ(isUsecTimerExpired(&distant), S_FALSE);

    const uint64_t start = getRelativeTimeAsUsec();
    timepoint_t deadline{};
    ASSERT_EQ(startUsecTimer(&deadline, 2000), S_OK);
    // Spins while the answer is S_FALSE; any other answer also ends the loop.
    while (isUsecTimerExpired(&deadline) == S_FALSE) {
    }
    // start was read before startUsecTimer, so the elapsed time must be at least 2000 even if the
    // thread was paused between those calls.
    EXPECT_GE(getRelativeTimeAsUsec() - start, 2000u);
}

TEST_F(WindowsTimersReferenced, SleepsAndWaitsNeverEndEarly) {
    // Each value is checked with both sleepUsec and waitUsec, and each is measured from its own
    // start.
    for (uint32_t microseconds : {500u, 1500u, 4500u, 6000u}) {
        const uint64_t start = getRelativeTimeAsUsec();
        ASSERT_EQ(sleepUsec(microseconds), S_OK);
        EXPECT_GE(getRelativeTimeAsUsec() - start, microseconds) << "sleepUsec " << microseconds;
        const uint64_t waitStart = getRelativeTimeAsUsec();
        ASSERT_EQ(waitUsec(microseconds), S_OK);
        EXPECT_GE(getRelativeTimeAsUsec() - waitStart, microseconds) << "waitUsec " << microseconds;
    }
}

// From the table: the whole milliseconds are kept, and any nonzero time under 1000 gives 1. One
// more is added when the remainder reaches a nonzero threshold. For example, 2500 with threshold
// 500 gives 2 plus 1 = 3, and 2499 gives 2. With threshold 0 nothing is added, so 2999 gives 2.
TEST(WindowsTimerRules, LowResolutionSleepMilliseconds) {
    const struct {
        uint32_t microseconds;
        uint32_t threshold;
        uint32_t milliseconds;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {999, 0, 1}, {1000, 0, 1}, {2500, 500, 3},
                 {2499, 500, 2}, {2999, 0, 2}, {2999, 999, 3}, {3000, 1, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::windows::lowResolutionSleepMilliseconds(c.microseconds, c.threshold), c.milliseconds)
            << c.microseconds << " us, threshold " << c.threshold;
    }
}

// Per the table, 6.x has a global period and no high-resolution timers. Under 10.0, high
// resolution starts at build 17134 and the global period ends at build 19041. Any later major or
// minor counts as new on both rules.
TEST(WindowsTimerRules, VersionBranches) {
    const struct {
        OsVersion version;
        bool globalPeriod;
        bool highResolution;
    } cases[] = {
        {version(6, 1, 7601), true, false},   {version(6, 3, 9600), true, false},
        {version(10, 0, 17133), true, false}, {version(10, 0, 17134), true, true},
        {version(10, 0, 18363), true, true},  {version(10, 0, 19040), true, true},
        {version(10, 0, 19041), false, true}, {version(10, 0, 22631), false, true},
        {version(10, 1, 0), false, true},     {version(11, 0, 0), false, true},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + "." +
                                 std::to_string(c.version.build);
        EXPECT_EQ(platform::windows::isGlobalTimePeriodVersion(c.version), c.globalPeriod) << name;
        EXPECT_EQ(platform::windows::hasHighResolutionTimers(c.version), c.highResolution) << name;
    }
    // The waitable timer flags depend only on the high-resolution choice: 3 with it, 1 without.
    EXPECT_EQ(platform::windows::waitableTimerFlags(true), 3u);
    EXPECT_EQ(platform::windows::waitableTimerFlags(false), 1u);
}

// Timed with the performance counter rather than the library's clock, so no reference is needed.
// The 2500 microsecond low-resolution sleep rounds to 3 ms, and 2900 allows 100 microseconds of
// counter slack.
TEST(WindowsTimerSleeps, LowAndHighResolutionSleepsTakeTheirTime) {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    EXPECT_EQ(winSleepUsecLowRes(2500, 500), 0);
    ::QueryPerformanceCounter(&end);
    // Counter ticks are converted to microseconds as ticks times 1000000 over the frequency.
    EXPECT_GE((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart, 2900);
    ::QueryPerformanceCounter(&start);
    EXPECT_EQ(winSleepUsecHighRes(3000), S_OK);
    ::QueryPerformanceCounter(&end);
    EXPECT_GE((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart, 2900);
}

TEST(WindowsTimerPeriods, BeginAndEndPeriodReachTheSystem) {
    // Once the period functions are bound, begin and end reach the system and answer 0.
    EXPECT_EQ(winTimeBeginPeriod(1), 0u); // TIMERR_NOERROR
    EXPECT_EQ(winTimeEndPeriod(1), 0u);
}

// The answers follow the version the system reports; the test is told which
// one wine was asked to report (KV_EXPECT_WINDOWS as major.minor).
TEST(WindowsReportedVersion, AnswersFollowTheReportedVersion) {
    // When this is unset, nothing says which version to compare against, and the test skips.
    const char* expected = std::getenv("KV_EXPECT_WINDOWS");
    if (expected == nullptr) {
        GTEST_SKIP() << "run without a reported version to expect";
    }
    OsVersion reported;
    ASSERT_EQ(platform::windows::readSystemVersion(reported), 0);
    EXPECT_EQ(std::to_string(reported.major) + "." + std::to_string(reported.minor), expected)
        << "build " << reported.build;
    // The answer must match the pure rule applied to the reported version, and a second call must
    // give the same answer.
    const HRESULT global = winIsGlobalTimePeriod();
    EXPECT_EQ(global, platform::windows::isGlobalTimePeriodVersion(reported) ? S_OK : S_FALSE);
    EXPECT_EQ(winIsGlobalTimePeriod(), global) << "the cached answer";
    // Any version before 10 must report a global period.
    if (reported.major < 10) {
        EXPECT_EQ(global, S_OK);
    }
    EXPECT_EQ(winSleepUsecHighRes(1000), S_OK);
}

} // namespace
