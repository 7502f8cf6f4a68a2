#pragma once

#include <cstdint>

#include "kelvora/platform/microsecond_timers.hpp"

inline constexpr uint32_t MICROSECONDS_PER_SECOND = 1000000;

// Whole milliseconds sleepUsec sleeps before it spins: always at least one
// millisecond short of the interval, so waking late from the coarse sleep
// rarely overshoots the deadline.
uint32_t coarseSleepMilliseconds(uint32_t microseconds);

// point += microseconds, carrying into the seconds.
void addMicroseconds(platform::any::timepoint_t& point, uint32_t microseconds);

// a lies before b (unsigned comparison of seconds, then microseconds).
bool isBefore(const platform::any::timepoint_t& a, const platform::any::timepoint_t& b);

// Each system's own (usec_timers_api_srv.cpp of each build): the clock in
// whole microseconds, truncated or rounded up (0x80070000 combined with the
// system's error on failure; on Windows 0x80070001 while no reference to the
// timers is held), and the coarse sleep of sleepUsec, for which an
// interruption is no failure.
HRESULT readMonotonicClock(platform::any::timepoint_t& now, bool roundUp);
HRESULT sleepMilliseconds(uint32_t milliseconds);

// The processor's spin-wait hint between two readings of the clock.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
