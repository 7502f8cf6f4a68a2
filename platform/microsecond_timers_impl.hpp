#pragma once

#include "kelvora/platform/microsecond_timers.hpp"
#include "platform/intfimpl.hpp"

// The timer service object: each slot forwards to its C function. What
// differs per build (the platform slots, the binder table, the platform
// identifier) lives in microsecond_timers_platform.cpp of each build.
class IMicrosecondTimersImpl : public InterfaceImplementationT<IPlatformMicrosecondTimers, &IID_IMicrosecondTimers> {
public:
    IMicrosecondTimersImpl() = default;
    // Gives the timers back when the creator took them.
    ~IMicrosecondTimersImpl() override;

    // Also answers IID_IFunctionBinder and the platform timer identifier.
    HRESULT QueryInterface(const _GUID& iid, void** out) override;

    HRESULT BindFunction(long (*&out)(), const char* name) override;
    uint64_t CastTimePointToMicroseconds(const platform::any::timepoint_t& point) override;
    HRESULT StartMicrosecondsTimer(platform::any::timepoint_t& deadline, uint32_t microseconds) override;
    HRESULT IsMicrosecondsTimerExpired(const platform::any::timepoint_t& deadline) override;
    HRESULT GetRelativeTimePoint(platform::any::timepoint_t& now) override;
    uint64_t GetRelativeTimeMicroseconds() override;
    uint64_t EvalElapsedTimeMicroseconds(const platform::any::timepoint_t& start, const platform::any::timepoint_t& end,
                                         platform::any::timepoint_t* elapsed) override;
    HRESULT SleepMicroseconds(uint32_t microseconds) override;
    HRESULT WaitMicroseconds(uint32_t microseconds) override;
#if !defined(_WIN32)
    HRESULT MicroSleep(uint32_t microseconds) override;
    HRESULT NanoSleep(uint32_t nanoseconds) override;
#else
    HRESULT IsGlobalTimePeriod() override;
    uint32_t TimeBeginPeriod(uint32_t period) override;
    uint32_t TimeEndPeriod(uint32_t period) override;
    HRESULT SleepMicrosecondsHighRes(uint32_t microseconds) override;
    int SleepMicrosecondsLowRes(uint32_t microseconds, uint32_t threshold) override;
#endif

    // The result of referenceUsecTimers at creation; 1 until it is made.
    HRESULT referenceResult = 1;
};

// What each build adds (microsecond_timers_platform.cpp): its timer
// identifier, answered by QueryInterface and registered for the creator, and
// the rows of its own C functions, bound after the common ones.
extern const _GUID& PLATFORM_TIMERS_IID;
extern const BIND_FUNCTION PLATFORM_TIMER_FUNCTIONS[];
extern const unsigned long PLATFORM_TIMER_FUNCTION_COUNT;

// The creator registered for both timer identifiers of the build: the object
// once referenceUsecTimers succeeded, else its failure with out null.
int CreateMicrosecondTimersInstance(IUnknown*& out);
