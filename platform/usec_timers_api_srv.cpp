// POSIX bodies of the timer functions; the Windows build brings its own in
// platform/windows/.
#include "platform/usec_timers_api_srv.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>

using platform::any::timepoint_t;

namespace {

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
