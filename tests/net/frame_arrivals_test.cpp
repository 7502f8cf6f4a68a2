// Whether a frame came by a deadline, from what the reads of one socket
// prove: times in milliseconds from the socket's opening, the deadline at
// 1000.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "net/frame_arrivals.hpp"

namespace {

using kvc::FrameArrivals;
using Verdict = FrameArrivals::Verdict;
using std::chrono::milliseconds;

// An hour in milliseconds, for a capture clock that runs an hour behind the socket's.
constexpr long long HOUR = 3600000;

// One read in a case: an optional empty read first, then a frame read at readAt whose verdict
// against the deadline at 1000 must be verdict; all times are milliseconds after opening.
struct Step {
    long long emptyAt;                // a read that found nothing began then (-1: none)
    long long readAt;                 // else a frame read then...
    std::optional<long long> stamped; // ...with this receive time (on the socket's clock)
    Verdict verdict;
    bool beforeStamping = false;      // ...or none, as before the kernel began stamping
};

// Steps of a case share one FrameArrivals, so an earlier empty read or stamped frame shapes later
// verdicts. With a clock 2 s ahead, an empty read at 899 and a read at 901 stamped 2900 put the
// offset near 2000, so a later stamp of 2950 means 950 and is in time, and 3050 means 1050 and is
// late.
TEST(FrameArrivals, AFrameCountsByWhatItsReadsProve) {
    const struct {
        const char* what;
        bool ownClock;
        std::vector<Step> steps;
    } cases[] = {
        {"the kernel's clock: a frame read late counts by its time",
         true,
         {{-1, 1500, 900, Verdict::InTime}, {-1, 1500, 1001, Verdict::Late}}},
        {"the kernel's clock: a time after the read is the read's",
         true,
         {{-1, 800, 5000, Verdict::InTime}, {-1, 1200, 5000, Verdict::Late}}},
        {"no time: received when read",
         false,
         {{-1, 999, std::nullopt, Verdict::InTime}, {-1, 1001, std::nullopt, Verdict::Late}}},
        {"a capture clock 2 s ahead, read promptly once",
         false,
         {{899, 901, 2900, Verdict::InTime}, {-1, 1300, 2950, Verdict::InTime}, {-1, 1300, 3050, Verdict::Late}}},
        {"a capture clock an hour behind, read promptly once",
         false,
         {{0, 2, 2 - HOUR, Verdict::InTime}, {-1, 1010, 1005 - HOUR, Verdict::Late}}},
        {"the kernel's clock: before it began stamping, a frame came after the queue was last empty",
         true,
         {{-1, 999, std::nullopt, Verdict::InTime, true},
          {-1, 1500, std::nullopt, Verdict::MaybeInTime, true},
          {1100, 1500, std::nullopt, Verdict::Late, true}}},
        {"a capture clock ahead, the reader held from its first frame on",
         false,
         {{90, 1500, 2100, Verdict::MaybeInTime},
          {-1, 1500, 2150, Verdict::MaybeInTime},
          {-1, 1501, 3100, Verdict::Late}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameArrivals::TimePoint opened = FrameArrivals::Clock::now();
        // Every time is built from opened, so the verdicts do not depend on when the test runs.
        const auto at = [&](long long ms) { return opened + milliseconds(ms); };
        FrameArrivals arrivals(opened);
        for (const Step& step : c.steps) {
            if (step.emptyAt >= 0) {
                arrivals.foundNothing(at(step.emptyAt));
            }
            platform::any::QueuedRead read;
            // A taken 60-byte frame; only the clock, the stamping flag and the receive time change
            // from step to step.
            read.taken = true;
            read.received = 60;
            read.ownClock = c.ownClock;
            read.beforeStamping = step.beforeStamping;
            if (step.stamped) {
                read.receivedAt = at(*step.stamped);
            }
            EXPECT_EQ(arrivals.judge(read, at(step.readAt), at(1000)), step.verdict) << "read at " << step.readAt;
        }
    }
}

} // namespace
