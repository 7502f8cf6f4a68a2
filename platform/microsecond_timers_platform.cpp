// POSIX part of the timer service object; the Windows build brings its own in
// platform/windows/.
#include "platform/function_binder.hpp"
#include "platform/kvcom.hpp"
#include "platform/microsecond_timers_impl.hpp"

// The identifier this build answers in QueryInterface and registers the creator for.
const _GUID& PLATFORM_TIMERS_IID = IID_IPosixMicrosecondTimers;

// This build's own rows, bound after the common ones; each pairs a C function with its name.
const BIND_FUNCTION PLATFORM_TIMER_FUNCTIONS[] = {
    bindRow(posixUSleep, "posixUSleep"),
    bindRow(posixNanoSleep, "posixNanoSleep"),
};
// Derived from the array size, so adding a row needs no other change; here it is 2.
const unsigned long PLATFORM_TIMER_FUNCTION_COUNT = sizeof(PLATFORM_TIMER_FUNCTIONS) / sizeof(BIND_FUNCTION);

// Each slot forwards its argument unchanged and returns the C function's result.
HRESULT IMicrosecondTimersImpl::MicroSleep(uint32_t microseconds) { return posixUSleep(microseconds); }

HRESULT IMicrosecondTimersImpl::NanoSleep(uint32_t nanoseconds) { return posixNanoSleep(nanoseconds); }

// Registers the creator under the POSIX timer identifier during static initialization.
static RegisterKelvoraInterface __register_kelvora_interfaceIPosixMicrosecondTimers(IID_IPosixMicrosecondTimers,
                                                                                    CreateMicrosecondTimersInstance);
