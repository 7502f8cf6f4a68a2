#pragma once

#include <chrono>
#include <optional>

#include "platform/ethernet_socket.hpp"

namespace kvc {

// Tells, for each frame one socket reads, whether it came by a deadline,
// from what is known of when it came, not from when it was read: a frame
// that waited in the queue while the reader was held up came when it came.
//
// The kernel stamps frames on the clock this process reads, so its times are
// taken as they are (a time after the read is the read's). A capture
// driver's clock may be off by any amount, so its times are placed only by
// what the reads themselves prove: a frame came no later than it was read,
// and after the queue was last seen empty (or the socket opened); both
// bounds carry over to every other frame by the difference of their times,
// since a capture clock runs at the pace of time. A frame without a usable
// time counts as having come when it was read; one that came before the
// kernel began to stamp frames may have come any time since the queue was
// last seen empty.
class FrameArrivals {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    enum class Verdict {
        InTime,      // came by the deadline
        MaybeInTime, // may have come by the deadline, or after it
        Late,        // came after the deadline, and so did every frame queued behind it
    };

    // For a socket opened at `opened`: no frame came before.
    explicit FrameArrivals(TimePoint opened = TimePoint());

    // A read that began at `began` found the queue empty: every frame read
    // later came after that.
    void foundNothing(TimePoint began);

    // The frame `read` took, which the reader had at `readAt`, against
    // `deadline`; what it tells is kept for the frames after it.
    Verdict judge(const platform::any::QueuedRead& read, TimePoint readAt, TimePoint deadline);

private:
    using Duration = Clock::duration;

    // The queue was last seen empty then: every frame read since came later.
    TimePoint emptySince;
    // What to add to a capture time (as the socket moved it onto this
    // clock) to get the time the frame came: at most, and at least.
    std::optional<Duration> offsetAtMost;
    std::optional<Duration> offsetAtLeast;
};

} // namespace kvc
