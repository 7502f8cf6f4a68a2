#include "net/frame_arrivals.hpp"

#include <algorithm>

namespace kvc {

FrameArrivals::FrameArrivals(TimePoint opened) : emptySince(opened) {}

void FrameArrivals::foundNothing(TimePoint began) {
    emptySince = std::max(emptySince, began);
}

FrameArrivals::Verdict FrameArrivals::judge(const platform::any::QueuedRead& read, TimePoint readAt,
                                            TimePoint deadline) {
    TimePoint latest = readAt;
    TimePoint earliest = readAt;
    if (read.receivedAt && read.ownClock) {
        latest = earliest = std::min(*read.receivedAt, readAt);
    } else if (read.receivedAt) {
        const TimePoint stamped = *read.receivedAt;
        const Duration atMost = readAt - stamped;
        offsetAtMost = offsetAtMost ? std::min(*offsetAtMost, atMost) : atMost;
        const Duration atLeast = emptySince - stamped;
        offsetAtLeast = offsetAtLeast ? std::max(*offsetAtLeast, atLeast) : atLeast;
        latest = stamped + *offsetAtMost;
        // Bounds that contradict each other (a capture clock that jumped)
        // leave only the one every read proves.
        earliest = std::min(stamped + *offsetAtLeast, latest);
    } else if (read.beforeStamping) {
        earliest = emptySince; // after the socket asked for times, at the least
    }
    if (latest <= deadline) {
        return Verdict::InTime;
    }
    return earliest > deadline ? Verdict::Late : Verdict::MaybeInTime;
}

} // namespace kvc
