#pragma once

#include <cstdint>

#include "kelvora/platform/microsecond_timers.hpp"

// Whole milliseconds sleepUsec sleeps before it spins: always at least one
// millisecond short of the interval, so waking late from the coarse sleep
// rarely overshoots the deadline.
uint32_t coarseSleepMilliseconds(uint32_t microseconds);
