#include "platform/usec_timers_api_srv.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>

using platform::any::timepoint_t;

namespace {

constexpr uint32_t MICROSECONDS_PER_SECOND = 1000000;

// The processor's spin-wait hint between two readings of the clock.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

enum class Rounding { Down, Up };

HRESULT readClock(timepoint_t& now, Rounding rounding = Rounding::Down) {
    timespec clock{};
    if (clock_gettime(CLOCK_MONOTONIC, &clock) != 0) {
        return kvResultFromErrno(errno);
    }
    now.seconds = static_cast<uint32_t>(clock.tv_sec);
    now.microseconds = static_cast<uint32_t>(clock.tv_nsec / 1000);
    if (rounding == Rounding::Up && clock.tv_nsec % 1000 != 0 && ++now.microseconds == MICROSECONDS_PER_SECOND) {
        now.microseconds = 0;
        now.seconds += 1;
    }
    return S_OK;
}

void addMicroseconds(timepoint_t& point, uint32_t microseconds) {
    point.seconds += microseconds / MICROSECONDS_PER_SECOND;
    point.microseconds += microseconds % MICROSECONDS_PER_SECOND;
    if (point.microseconds >= MICROSECONDS_PER_SECOND) {
        point.microseconds -= MICROSECONDS_PER_SECOND;
        point.seconds += 1;
    }
}

// The deadline of a sleep or wait. The start is rounded up to the next whole
// microsecond: from a truncated start the deadline would be reached up to
// 999 ns before the interval has passed.
HRESULT startWaitDeadline(timepoint_t& deadline, uint32_t microseconds) {
    const HRESULT read = readClock(deadline, Rounding::Up);
    if (KV_SUCCEEDED(read)) {
        addMicroseconds(deadline, microseconds);
    }
    return read;
}

bool isBefore(const timepoint_t& a, const timepoint_t& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.microseconds < b.microseconds);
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

HRESULT referenceUsecTimers() { return S_OK; }

HRESULT dereferenceUsecTimers() { return S_OK; }

HRESULT getRelativeTimePoint(timepoint_t* now) {
    if (now == nullptr) {
        return E_POINTER;
    }
    return readClock(*now);
}

HRESULT startUsecTimer(timepoint_t* deadline, uint32_t microseconds) {
    if (deadline == nullptr) {
        return E_POINTER;
    }
    const HRESULT read = readClock(*deadline);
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
    const HRESULT read = readClock(now);
    if (KV_FAILED(read)) {
        return read;
    }
    return isBefore(now, *deadline) ? S_FALSE : S_OK;
}

uint64_t getRelativeTimeAsUsec() {
    timepoint_t now{};
    if (KV_FAILED(readClock(now))) {
        return 0;
    }
    return castTimePointToUsec(&now);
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

HRESULT sleepUsec(uint32_t microseconds) {
    timepoint_t deadline{};
    const HRESULT started = startWaitDeadline(deadline, microseconds);
    if (KV_FAILED(started)) {
        return started;
    }
    const uint32_t milliseconds = coarseSleepMilliseconds(microseconds);
    // An interrupted coarse sleep simply leaves more to the spin.
    if (milliseconds != 0 && usleep(milliseconds * 1000) != 0 && errno != EINTR) {
        return kvResultFromErrno(errno);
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

HRESULT posixUSleep(uint32_t microseconds) {
    if (usleep(microseconds) != 0) {
        return kvResultFromErrno(errno);
    }
    return S_OK;
}

HRESULT posixNanoSleep(uint32_t nanoseconds) {
    const timespec duration{static_cast<time_t>(nanoseconds / 1000000000u),
                            static_cast<long>(nanoseconds % 1000000000u)};
    if (nanosleep(&duration, nullptr) != 0) {
        return kvResultFromErrno(errno);
    }
    return S_OK;
}
