#include "platform/microsecond_timers_impl.hpp"

#include <new>

#include "platform/function_binder.hpp"
#include "platform/kvcom.hpp"

using platform::any::timepoint_t;

namespace {

const BIND_FUNCTION timerFunctions[] = {
    bindRow(castTimePointToUsec, "castTimePointToUsec"),
    bindRow(startUsecTimer, "startUsecTimer"),
    bindRow(isUsecTimerExpired, "isUsecTimerExpired"),
    bindRow(getRelativeTimePoint, "getRelativeTimePoint"),
    bindRow(getRelativeTimeAsUsec, "getRelativeTimeAsUsec"),
    bindRow(evalElapsedTimeUsec, "evalElapsedTimeUsec"),
    bindRow(sleepUsec, "sleepUsec"),
    bindRow(waitUsec, "waitUsec"),
    bindRow(posixUSleep, "posixUSleep"),
    bindRow(posixNanoSleep, "posixNanoSleep"),
};

} // namespace

IMicrosecondTimersImpl::~IMicrosecondTimersImpl() {
    if (referenceResult == S_OK) {
        dereferenceUsecTimers();
    }
}

HRESULT IMicrosecondTimersImpl::QueryInterface(const _GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IFunctionBinder || iid == IID_IPosixMicrosecondTimers) {
        return handOutPrimary(out);
    }
    return InterfaceImplementationT::QueryInterface(iid, out);
}

HRESULT IMicrosecondTimersImpl::BindFunction(long (*&out)(), const char* name) {
    return FunctionBinder::Bind(out, name, timerFunctions, sizeof(timerFunctions) / sizeof(timerFunctions[0]));
}

uint64_t IMicrosecondTimersImpl::CastTimePointToMicroseconds(const timepoint_t& point) {
    return castTimePointToUsec(&point);
}

HRESULT IMicrosecondTimersImpl::StartMicrosecondsTimer(timepoint_t& deadline, uint32_t microseconds) {
    return startUsecTimer(&deadline, microseconds);
}

HRESULT IMicrosecondTimersImpl::IsMicrosecondsTimerExpired(const timepoint_t& deadline) {
    return isUsecTimerExpired(&deadline);
}

HRESULT IMicrosecondTimersImpl::GetRelativeTimePoint(timepoint_t& now) { return getRelativeTimePoint(&now); }

uint64_t IMicrosecondTimersImpl::GetRelativeTimeMicroseconds() { return getRelativeTimeAsUsec(); }

uint64_t IMicrosecondTimersImpl::EvalElapsedTimeMicroseconds(const timepoint_t& start, const timepoint_t& end,
                                                             timepoint_t* elapsed) {
    return evalElapsedTimeUsec(&start, &end, elapsed);
}

HRESULT IMicrosecondTimersImpl::SleepMicroseconds(uint32_t microseconds) { return sleepUsec(microseconds); }

HRESULT IMicrosecondTimersImpl::WaitMicroseconds(uint32_t microseconds) { return waitUsec(microseconds); }

HRESULT IMicrosecondTimersImpl::MicroSleep(uint32_t microseconds) { return posixUSleep(microseconds); }

HRESULT IMicrosecondTimersImpl::NanoSleep(uint32_t nanoseconds) { return posixNanoSleep(nanoseconds); }

int CreateMicrosecondTimersInstance(IUnknown*& out) {
    out = nullptr;
    auto* timers = new (std::nothrow) IMicrosecondTimersImpl();
    if (timers == nullptr) {
        return E_OUTOFMEMORY;
    }
    timers->referenceResult = referenceUsecTimers();
    if (timers->referenceResult != S_OK) {
        const HRESULT failure = timers->referenceResult;
        timers->Release();
        return failure;
    }
    out = timers->asUnknown();
    return S_OK;
}

static RegisterKelvoraInterface __register_kelvora_interfaceIMicrosecondTimers(IID_IMicrosecondTimers,
                                                                               CreateMicrosecondTimersInstance);
static RegisterKelvoraInterface __register_kelvora_interfaceIPosixMicrosecondTimers(IID_IPosixMicrosecondTimers,
                                                                                    CreateMicrosecondTimersInstance);
