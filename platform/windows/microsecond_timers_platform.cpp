// Windows part of the timer service object: the five Windows slots, their
// rows of the binder table and the Windows timer identifier.
#include "platform/function_binder.hpp"
#include "platform/kvcom.hpp"
#include "platform/microsecond_timers_impl.hpp"

// The identifier of the Windows timer service object; the same identifier is registered with
// CreateMicrosecondTimersInstance at the end of this file.
const _GUID& PLATFORM_TIMERS_IID = IID_IWindowsMicrosecondTimers;

// Each row pairs one of the five Windows slots with its name as text.
const BIND_FUNCTION PLATFORM_TIMER_FUNCTIONS[] = {
    bindRow(winIsGlobalTimePeriod, "winIsGlobalTimePeriod"),
    bindRow(winTimeBeginPeriod, "winTimeBeginPeriod"),
    bindRow(winTimeEndPeriod, "winTimeEndPeriod"),
    bindRow(winSleepUsecHighRes, "winSleepUsecHighRes"),
    bindRow(winSleepUsecLowRes, "winSleepUsecLowRes"),
};
// Counted from the array's size, so it stays right when rows are added or removed; here it is 5.
const unsigned long PLATFORM_TIMER_FUNCTION_COUNT = sizeof(PLATFORM_TIMER_FUNCTIONS) / sizeof(BIND_FUNCTION);

// Each method passes its arguments to its Windows slot unchanged and returns that slot's result.
HRESULT IMicrosecondTimersImpl::IsGlobalTimePeriod() { return winIsGlobalTimePeriod(); }

uint32_t IMicrosecondTimersImpl::TimeBeginPeriod(uint32_t period) { return winTimeBeginPeriod(period); }

uint32_t IMicrosecondTimersImpl::TimeEndPeriod(uint32_t period) { return winTimeEndPeriod(period); }

HRESULT IMicrosecondTimersImpl::SleepMicrosecondsHighRes(uint32_t microseconds) {
    return winSleepUsecHighRes(microseconds);
}

int IMicrosecondTimersImpl::SleepMicrosecondsLowRes(uint32_t microseconds, uint32_t threshold) {
    return winSleepUsecLowRes(microseconds, threshold);
}

// Construction of this static object registers the identifier and its creator when the module's
// statics are initialized.
static RegisterKelvoraInterface __register_kelvora_interfaceIWindowsMicrosecondTimers(
    IID_IWindowsMicrosecondTimers, CreateMicrosecondTimersInstance);
