// The timer functions that are the same on every system, over each
// system's clock (readMonotonicClock) and coarse sleep (sleepMilliseconds).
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


namespace {

// The deadline of a sleep or wait. The start is rounded up to the next whole
// microsecond: from a truncated start the deadline would be reached up to
// 999 ns before the interval has passed.
HRESULT startWaitDeadline(timepoint_t& deadline, uint32_t microseconds) {
    const HRESULT read = readMonotonicClock(deadline, true);
    if (KV_SUCCEEDED(read)) {
        addMicroseconds(deadline, microseconds);
    }
    return read;
}

// Spins until the deadline; S_OK, or a clock failure.
HRESULT spinUntil(const timepoint_t& deadline) {
    for (;;) {
        const HRESULT expired = isUsecTimerExpired(&deadline);
        if (expired != S_FALSE) {
            return expired;
        }
        spinPause();
    }
}

} // namespace

HRESULT getRelativeTimePoint(timepoint_t* now) {
    if (now == nullptr) {
        return E_POINTER;
    }
    return readMonotonicClock(*now, false);
}

HRESULT startUsecTimer(timepoint_t* deadline, uint32_t microseconds) {
    if (deadline == nullptr) {
        return E_POINTER;
    }
    const HRESULT read = readMonotonicClock(*deadline, false);
    if (KV_FAILED(read)) {
        return read;
    }
    addMicroseconds(*deadline, microseconds);
    return S_OK;
}

HRESULT isUsecTimerExpired(const timepoint_t* deadline) {
    if (deadline == nullptr) {
        return E_POINTER;
    }
    timepoint_t now{};
    const HRESULT read = readMonotonicClock(now, false);
    if (KV_FAILED(read)) {
        return read;
    }
    return isBefore(now, *deadline) ? S_FALSE : S_OK;
}

uint64_t getRelativeTimeAsUsec() {
    timepoint_t now{};
    if (KV_FAILED(readMonotonicClock(now, false))) {
        return 0;
    }
    return castTimePointToUsec(&now);
}

HRESULT sleepUsec(uint32_t microseconds) {
    timepoint_t deadline{};
    const HRESULT started = startWaitDeadline(deadline, microseconds);
    if (KV_FAILED(started)) {
        return started;
    }
    const uint32_t milliseconds = coarseSleepMilliseconds(microseconds);
    if (milliseconds != 0) {
        const HRESULT slept = sleepMilliseconds(milliseconds);
        if (KV_FAILED(slept)) {
            return slept;
        }
    }
    return spinUntil(deadline);
}

HRESULT waitUsec(uint32_t microseconds) {
    if (microseconds == 0) {
        return S_OK;
    }
    timepoint_t deadline{};
    const HRESULT started = startWaitDeadline(deadline, microseconds);
    if (KV_FAILED(started)) {
        return started;
    }
    return spinUntil(deadline);
}
