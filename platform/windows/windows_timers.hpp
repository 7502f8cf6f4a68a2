#pragma once

#include <cstdint>

namespace platform::windows {

// The Windows version as the system reports it; major 0 when not read.
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// The system's version (RtlGetVersion, else GetVersionExW): 0, or 120 when
// neither can be called.
int readSystemVersion(OsVersion& version);

// Windows 10 build 19041 made a timer period act on the calling process
// only; before it, timeBeginPeriod changes the whole system.
bool isGlobalTimePeriodVersion(const OsVersion& version);

// Waitable timers have a high-resolution mode from Windows 10 build 17134 on.
bool hasHighResolutionTimers(const OsVersion& version);

// The flags winSleepUsecHighRes creates its timer with: manual reset, and
// high resolution when asked.
uint32_t waitableTimerFlags(bool highResolution);

// The whole milliseconds winSleepUsecLowRes sleeps.
uint32_t lowResolutionSleepMilliseconds(uint32_t microseconds, uint32_t threshold);

// References to the timer state now held (for the count's edges).
uint64_t timerReferenceCount();

} // namespace platform::windows
