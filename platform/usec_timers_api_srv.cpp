// POSIX bodies of the timer functions; the Windows build brings its own in
// platform/windows/.
#include "platform/usec_timers_api_srv.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>

using platform::any::timepoint_t;

HRESULT readMonotonicClock(timepoint_t& now, bool roundUp) {
    timespec clock{};
    if (clock_gettime(CLOCK_MONOTONIC, &clock) != 0) {
        return kvResultFromErrno(errno);
    }
    // Seconds are truncated to 32 bits, and the nanoseconds are cut down to whole microseconds.
    now.seconds = static_cast<uint32_t>(clock.tv_sec);
    now.microseconds = static_cast<uint32_t>(clock.tv_nsec / 1000);
    // Rounding up can carry into the seconds: 999999500 ns gives 999999 µs, rounds up to 1000000,
    // and then becomes 0 with one more second.
    if (roundUp && clock.tv_nsec % 1000 != 0 && ++now.microseconds == MICROSECONDS_PER_SECOND) {
        now.microseconds = 0;
        now.seconds += 1;
    }
    return S_OK;
}

// On POSIX the clock needs no setup, so taking or dropping a reference always succeeds.
HRESULT referenceUsecTimers() { return S_OK; }

HRESULT dereferenceUsecTimers() { return S_OK; }

HRESULT sleepMilliseconds(uint32_t milliseconds) {
    // An interrupted coarse sleep simply leaves more to the spin.
    if (usleep(milliseconds * 1000) != 0 && errno != EINTR) {
        return kvResultFromErrno(errno);
    }
    return S_OK;
}

HRESULT posixUSleep(uint32_t microseconds) {
    if (usleep(microseconds) != 0) {
        return kvResultFromErrno(errno);
    }
    return S_OK;
}

HRESULT posixNanoSleep(uint32_t nanoseconds) {
    // The nanoseconds are split for nanosleep: 1500000000 becomes 1 s and 500000000 ns.
    const timespec duration{static_cast<time_t>(nanoseconds / 1000000000u),
                            static_cast<long>(nanoseconds % 1000000000u)};
    if (nanosleep(&duration, nullptr) != 0) {
        return kvResultFromErrno(errno);
    }
    return S_OK;
}
