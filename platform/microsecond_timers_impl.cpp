/*
 * Implements the microsecond-timer service object, whose methods each forward to a C timer
 * function, with references passed on as pointers. Creation takes a reference on the timer
 * functions through referenceUsecTimers and records the result. The destructor gives that
 * reference back only when the result was S_OK, so releasing an object whose creation failed
 * causes no unmatched dereference. BindFunction searches the rows shared by both builds first and
 * the platform's own rows second, so a platform row can never hide a shared row of the same name.
 */
#include "platform/microsecond_timers_impl.hpp"

#include <new>

#include "platform/function_binder.hpp"
#include "platform/kvcom.hpp"

using platform::any::timepoint_t;

namespace {

// The rows both builds share, first in every build's table.
const BIND_FUNCTION commonTimerFunctions[] = {
    bindRow(castTimePointToUsec, "castTimePointToUsec"),
    bindRow(startUsecTimer, "startUsecTimer"),
    bindRow(isUsecTimerExpired, "isUsecTimerExpired"),
    bindRow(getRelativeTimePoint, "getRelativeTimePoint"),
    bindRow(getRelativeTimeAsUsec, "getRelativeTimeAsUsec"),
    bindRow(evalElapsedTimeUsec, "evalElapsedTimeUsec"),
    bindRow(sleepUsec, "sleepUsec"),
    bindRow(waitUsec, "waitUsec"),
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
    // IID_IFunctionBinder and the platform's own timers identifier both give the same primary
    // pointer, since this one object implements all of them.
    if (iid == IID_IFunctionBinder || iid == PLATFORM_TIMERS_IID) {
        return handOutPrimary(out);
    }
    return InterfaceImplementationT::QueryInterface(iid, out);
}

HRESULT IMicrosecondTimersImpl::BindFunction(long (*&out)(), const char* name) {
    const HRESULT common = FunctionBinder::Bind(out, name, commonTimerFunctions,
                                                sizeof(commonTimerFunctions) / sizeof(commonTimerFunctions[0]));
    // Only E_NOTIMPL moves on to the platform table; a null or empty name already fails in the
    // first lookup with E_POINTER or E_INVALIDARG.
    if (common != E_NOTIMPL) {
        return common;
    }
    return FunctionBinder::Bind(out, name, PLATFORM_TIMER_FUNCTIONS, PLATFORM_TIMER_FUNCTION_COUNT);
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

int CreateMicrosecondTimersInstance(IUnknown*& out) {
    out = nullptr;
    auto* timers = new (std::nothrow) IMicrosecondTimersImpl();
    if (timers == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The failure code is saved before Release, because the release that takes the count from 1 to
    // 0 destroys the object. referenceResult not being S_OK keeps the destructor from calling
    // dereferenceUsecTimers.
    timers->referenceResult = referenceUsecTimers();
    if (timers->referenceResult != S_OK) {
        const HRESULT failure = timers->referenceResult;
        timers->Release();
        return failure;
    }
    out = timers->asUnknown();
    return S_OK;
}

// Enters CreateMicrosecondTimersInstance under IID_IMicrosecondTimers during static
// initialisation.
static RegisterKelvoraInterface __register_kelvora_interfaceIMicrosecondTimers(IID_IMicrosecondTimers,
                                                                               CreateMicrosecondTimersInstance);
