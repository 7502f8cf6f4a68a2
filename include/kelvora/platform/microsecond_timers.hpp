#pragma once

#include <cstdint>

#include "kelvora/core/export.hpp"
#include "kelvora/platform/unknown.hpp"

namespace platform::any {

// A point of the monotonic clock, or a span: seconds cut to 32 bits and
// microseconds below 1000000. Compared unsigned.
struct timepoint_t {
    uint32_t seconds;
    uint32_t microseconds;
};

static_assert(sizeof(timepoint_t) == 8, "time points cross to plug-ins");

} // namespace platform::any

// The timer functions plug-ins bind by name (or import on Linux). Clock and
// sleep failures give 0x80070000 combined with errno (0x80070004 for an
// interrupted posixUSleep or posixNanoSleep); null pointers E_POINTER. The
// value-returning ones answer 0 where they cannot compute.
extern "C" {

// seconds × 1000000 + microseconds; 0 for null.
KV_API uint64_t castTimePointToUsec(const platform::any::timepoint_t* point);
// Take and give back the timers; nothing is held on Linux (always S_OK). On
// Windows the clock works while a reference is held: 0x800703EB when the
// count cannot grow, 0x80070001 without a reference.
KV_API HRESULT referenceUsecTimers();
KV_API HRESULT dereferenceUsecTimers();
// The monotonic clock now; the point is left unwritten on failure.
KV_API HRESULT getRelativeTimePoint(platform::any::timepoint_t* now);
// deadline = now + microseconds.
KV_API HRESULT startUsecTimer(platform::any::timepoint_t* deadline, uint32_t microseconds);
// S_FALSE while the deadline lies ahead, S_OK once reached.
KV_API HRESULT isUsecTimerExpired(const platform::any::timepoint_t* deadline);
// The monotonic clock in microseconds; 0 on failure.
KV_API uint64_t getRelativeTimeAsUsec();
// end − start in microseconds, also stored in elapsed (optional); 0 and
// elapsed untouched when end lies before start.
KV_API uint64_t evalElapsedTimeUsec(const platform::any::timepoint_t* start, const platform::any::timepoint_t* end,
                                    platform::any::timepoint_t* elapsed);
// Returns no earlier than microseconds from now: sleeps in whole milliseconds
// through most of the interval and spins for the last one or more.
KV_API HRESULT sleepUsec(uint32_t microseconds);
// Returns no earlier than microseconds from now, spinning the whole time.
KV_API HRESULT waitUsec(uint32_t microseconds);
#if !defined(_WIN32)
// usleep and nanosleep as they are: interruptions fail.
KV_API HRESULT posixUSleep(uint32_t microseconds);
KV_API HRESULT posixNanoSleep(uint32_t nanoseconds);
#else
// Windows only. S_OK when a period set with timeBeginPeriod acts on the whole
// system (before Windows 10 build 19041, or when the version cannot be read),
// S_FALSE when it acts on the calling process only.
HRESULT winIsGlobalTimePeriod();
// The system's timeBeginPeriod / timeEndPeriod, bound at run time: their own
// answers; 126 or 127 when they cannot be bound; winTimeEndPeriod answers 1
// while nothing is bound.
uint32_t winTimeBeginPeriod(uint32_t period);
uint32_t winTimeEndPeriod(uint32_t period);
// Waits on a waitable timer (a high-resolution one from Windows 10 build
// 17134 on); 0x80070000 combined with the system's error on failure.
HRESULT winSleepUsecHighRes(uint32_t microseconds);
// Sleeps whole milliseconds: 1 for 1 to 999 microseconds, else
// microseconds / 1000, one more when threshold is not 0 and the rest reaches
// it. SleepEx's answer.
int winSleepUsecLowRes(uint32_t microseconds, uint32_t threshold);
#endif

} // extern "C"

// The timer service, created through KvGetClassObject for
// IID_IMicrosecondTimers or the build's platform timer identifier. Each slot
// calls the C function of the same meaning and returns its result.
class IMicrosecondTimers : public IFunctionBinder {
public:
    virtual uint64_t CastTimePointToMicroseconds(const platform::any::timepoint_t& point) = 0;    // slot 4
    virtual HRESULT StartMicrosecondsTimer(platform::any::timepoint_t& deadline, uint32_t microseconds) = 0; // 5
    virtual HRESULT IsMicrosecondsTimerExpired(const platform::any::timepoint_t& deadline) = 0;   // slot 6
    virtual HRESULT GetRelativeTimePoint(platform::any::timepoint_t& now) = 0;                    // slot 7
    virtual uint64_t GetRelativeTimeMicroseconds() = 0;                                           // slot 8
    virtual uint64_t EvalElapsedTimeMicroseconds(const platform::any::timepoint_t& start,
                                                 const platform::any::timepoint_t& end,
                                                 platform::any::timepoint_t* elapsed) = 0;        // slot 9
    virtual HRESULT SleepMicroseconds(uint32_t microseconds) = 0;                                 // slot 10
    virtual HRESULT WaitMicroseconds(uint32_t microseconds) = 0;                                  // slot 11

protected:
    ~IMicrosecondTimers() = default;
};

// The Linux extension: the plain POSIX sleeps.
class IPosixMicrosecondTimers : public IMicrosecondTimers {
public:
    virtual HRESULT MicroSleep(uint32_t microseconds) = 0; // slot 12
    virtual HRESULT NanoSleep(uint32_t nanoseconds) = 0;   // slot 13

protected:
    ~IPosixMicrosecondTimers() = default;
};

// The Windows extension: timer-period control and Windows sleeps.
class IWindowsMicrosecondTimers : public IMicrosecondTimers {
public:
    virtual HRESULT IsGlobalTimePeriod() = 0;                                        // slot 12
    virtual uint32_t TimeBeginPeriod(uint32_t period) = 0;                           // slot 13
    virtual uint32_t TimeEndPeriod(uint32_t period) = 0;                             // slot 14
    virtual HRESULT SleepMicrosecondsHighRes(uint32_t microseconds) = 0;             // slot 15
    virtual int SleepMicrosecondsLowRes(uint32_t microseconds, uint32_t threshold) = 0; // slot 16

protected:
    ~IWindowsMicrosecondTimers() = default;
};

#if !defined(_WIN32)
using IPlatformMicrosecondTimers = IPosixMicrosecondTimers;
#else
using IPlatformMicrosecondTimers = IWindowsMicrosecondTimers;
#endif
