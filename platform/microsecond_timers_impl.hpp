#pragma once

#include "kelvora/platform/microsecond_timers.hpp"
#include "platform/intfimpl.hpp"

// The timer service object: each slot forwards to its C function.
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
    HRESULT MicroSleep(uint32_t microseconds) override;
    HRESULT NanoSleep(uint32_t nanoseconds) override;

    // The result of referenceUsecTimers at creation; 1 until it is made.
    HRESULT referenceResult = 1;
};

// The creator registered for both timer identifiers of the build: the object
// once referenceUsecTimers succeeded, else its failure with out null.
int CreateMicrosecondTimersInstance(IUnknown*& out);
