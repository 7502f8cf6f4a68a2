// The timer arithmetic that is the same on every system.
#include "platform/usec_timers_api_srv.hpp"

using platform::any::timepoint_t;

void addMicroseconds(timepoint_t& point, uint32_t microseconds) {
    point.seconds += microseconds / MICROSECONDS_PER_SECOND;
    point.microseconds += microseconds % MICROSECONDS_PER_SECOND;
    if (point.microseconds >= MICROSECONDS_PER_SECOND) {
        point.microseconds -= MICROSECONDS_PER_SECOND;
        point.seconds += 1;
    }
}

bool isBefore(const timepoint_t& a, const timepoint_t& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.microseconds < b.microseconds);
}

uint32_t coarseSleepMilliseconds(uint32_t microseconds) {
    // Below 4 ms this is one short; from 4 to 5 ms it is the quarter short
    // (3 ms); above, one millisecond is left for the spin, so that a coarse
    // sleep that wakes late rarely overshoots the deadline.
    const uint32_t milliseconds = microseconds / 1000;
    return milliseconds == 0 ? 0 : milliseconds - 1;
}

uint64_t castTimePointToUsec(const timepoint_t* point) {
    if (point == nullptr) {
        return 0;
    }
    return static_cast<uint64_t>(point->seconds) * MICROSECONDS_PER_SECOND + point->microseconds;
}

uint64_t evalElapsedTimeUsec(const timepoint_t* start, const timepoint_t* end, timepoint_t* elapsed) {
    if (start == nullptr || end == nullptr) {
        return 0;
    }
    if (start == end) {
        if (elapsed != nullptr) {
            *elapsed = timepoint_t{0, 0};
        }
        return 0;
    }
    if (isBefore(*end, *start)) {
        return 0;
    }
    timepoint_t difference{};
    if (end->microseconds < start->microseconds) {
        difference.seconds = end->seconds - start->seconds - 1;
        difference.microseconds = end->microseconds + MICROSECONDS_PER_SECOND - start->microseconds;
    } else {
        difference.seconds = end->seconds - start->seconds;
        difference.microseconds = end->microseconds - start->microseconds;
    }
    if (elapsed != nullptr) {
        *elapsed = difference;
    }
    return castTimePointToUsec(&difference);
}

