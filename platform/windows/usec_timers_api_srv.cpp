// Windows bodies of the timer functions: the performance counter in place of
// the monotonic clock, a process-wide timer state referenced by the timer
// service objects (1 ms timer period while referenced), and the five
// Windows-only functions.
#include "platform/usec_timers_api_srv.hpp"

#include <windows.h>

#include <atomic>

#include "platform/windows/windows_timers.hpp"

using platform::any::timepoint_t;
using platform::windows::OsVersion;

namespace {

// HRESULT failures of the reference counting; the two int errors below come from binding the
// period functions, and winTimeBeginPeriod returns them as its own result.
constexpr HRESULT COUNT_CANNOT_GROW = static_cast<HRESULT>(0x800703EBu);
constexpr HRESULT NO_REFERENCE = static_cast<HRESULT>(0x80070001u);
constexpr int BIND_LOAD_FAILED = ERROR_MOD_NOT_FOUND;   // 126
constexpr int BIND_NAME_MISSING = ERROR_PROC_NOT_FOUND; // 127
constexpr uint32_t HIGH_RESOLUTION_TIMER = 0x2;         // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Each round makes 4000 attempts and pauses on every 100th, 40 pauses in all, before yielding the
// thread.
constexpr int SPINS_BEFORE_YIELD = 4000;

typedef UINT(WINAPI* TimePeriodFunction)(UINT);

// The timer state. Everything changes under timerLock; time reads and sleeps
// read the count and the factor without it, hence atomics.
std::atomic<DWORD> timerLock{0};
// A non-zero count means the frequency and the factor are set, since the first reference stores
// them before storing 1; readMonotonicClock relies on that without taking the lock.
std::atomic<uint64_t> referenceCount{0};
std::atomic<int64_t> counterFrequency{0};
// Microseconds per counter tick: a counter of 10 MHz gives 0.1.
std::atomic<double> microsecondsPerCount{0.0};
// osMinor and osBuild are written before osMajor is stored, so a reader that sees a non-zero
// osMajor sees them too; 0 means not yet read.
std::atomic<uint32_t> osMajor{0};
uint32_t osMinor = 0;
uint32_t osBuild = 0;
// -1 until answered, then 0 or 1 for good.
std::atomic<int> globalPeriodAnswer{-1};
std::atomic<int> highResolutionAnswer{-1};
std::atomic<TimePeriodFunction> beginPeriod{nullptr};
std::atomic<TimePeriodFunction> endPeriod{nullptr};

// Held only for a few steps, never across a sleep: spin first, then yield.
void acquireTimerLock() {
    // The lock word holds the owner's thread id, and 0 when free; it is not re-entrant, so its
    // holder must not take it again.
    const DWORD self = ::GetCurrentThreadId();
    for (;;) {
        for (int attempt = 0; attempt < SPINS_BEFORE_YIELD; ++attempt) {
            if (attempt % 100 == 0) {
                spinPause();
            }
            DWORD expected = 0;
            // The weak exchange may fail while the lock is free, which the loop absorbs; acquire
            // order pairs with the release store, so the holder sees what the last holder wrote.
            if (timerLock.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
                return;
            }
        }
        ::SwitchToThread();
    }
}

void releaseTimerLock() {
    timerLock.store(0, std::memory_order_release);
}

struct TimerLockGuard {
    TimerLockGuard() { acquireTimerLock(); }
    ~TimerLockGuard() { releaseTimerLock(); }
    TimerLockGuard(const TimerLockGuard&) = delete;
    TimerLockGuard& operator=(const TimerLockGuard&) = delete;
};

template <class F>
F lookUp(HMODULE module, const char* name) {
    return module == nullptr ? nullptr
                             : reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Under the lock. Newer systems offer the period functions from kernel32;
// elsewhere winmm, which stays loaded for the life of the process.
int bindTimePeriodFunctions() {
    if (beginPeriod.load() != nullptr && endPeriod.load() != nullptr) {
        return 0;
    }
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto begin = lookUp<TimePeriodFunction>(kernel, "timeBeginPeriod");
    auto end = lookUp<TimePeriodFunction>(kernel, "timeEndPeriod");
    // If kernel32 lacks either function, both are taken from winmm, so a pair never mixes modules.
    if (begin == nullptr || end == nullptr) {
        const HMODULE winmm = ::LoadLibraryW(L"winmm.dll");
        if (winmm == nullptr) {
            return BIND_LOAD_FAILED;
        }
        begin = lookUp<TimePeriodFunction>(winmm, "timeBeginPeriod");
        end = lookUp<TimePeriodFunction>(winmm, "timeEndPeriod");
        if (begin == nullptr || end == nullptr) {
            return BIND_NAME_MISSING;
        }
    }
    // Nothing is stored unless both were found.
    beginPeriod.store(begin);
    endPeriod.store(end);
    return 0;
}

// Under the lock.
int readOsVersion() {
    // A failed read leaves osMajor at 0, so the next call tries again.
    if (osMajor.load() != 0) {
        return 0;
    }
    OsVersion version;
    const int result = platform::windows::readSystemVersion(version);
    if (result == 0) {
        osMinor = version.minor;
        osBuild = version.build;
        osMajor.store(version.major);
    }
    return result;
}

// Zeros when the version was never read: major 0 then counts as a global-period system and as one
// without high-resolution timers.
OsVersion knownVersion() {
    OsVersion version;
    version.major = osMajor.load();
    version.minor = osMinor;
    version.build = osBuild;
    return version;
}

bool hasReference() {
    return referenceCount.load() != 0;
}

} // namespace

HRESULT readMonotonicClock(timepoint_t& now, bool roundUp) {
    // Needs a live reference: without one the factor may be unset, so NO_REFERENCE is returned.
    if (!hasReference()) {
        return NO_REFERENCE;
    }
    LARGE_INTEGER counter{};
    if (!::QueryPerformanceCounter(&counter)) {
        return kvResultFromErrno(static_cast<int>(::GetLastError()));
    }
    // A counter of 25,000,000 at 10 MHz gives 25,000,000 times 0.1 = 2,500,000 µs, that is 2 s and
    // 500000 µs; with roundUp an exact 1234.5 µs becomes 1235.
    const double exact = static_cast<double>(counter.QuadPart) * microsecondsPerCount.load();
    auto microseconds = static_cast<uint64_t>(exact);
    if (roundUp && static_cast<double>(microseconds) < exact) {
        ++microseconds;
    }
    now.seconds = static_cast<uint32_t>(microseconds / MICROSECONDS_PER_SECOND);
    now.microseconds = static_cast<uint32_t>(microseconds % MICROSECONDS_PER_SECOND);
    return S_OK;
}

namespace {

HRESULT failureFromLastError() {
    const DWORD error = ::GetLastError();
    return error == 0 ? S_OK : kvResultFromErrno(static_cast<int>(error));
}

} // namespace

namespace platform::windows {

int readSystemVersion(OsVersion& version) {
    typedef LONG(WINAPI * RtlGetVersionFunction)(RTL_OSVERSIONINFOW*);
    typedef BOOL(WINAPI * GetVersionExFunction)(OSVERSIONINFOW*);
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    static_assert(sizeof(RTL_OSVERSIONINFOW) == 276, "the version record the system expects");
    const auto rtlGetVersion = lookUp<RtlGetVersionFunction>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    // RtlGetVersion reports success as 0; otherwise the record is reset and GetVersionExW is
    // tried, so nothing the first call wrote is mixed in.
    bool read = rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
    if (!read) {
        info = RTL_OSVERSIONINFOW{};
        info.dwOSVersionInfoSize = sizeof(info);
        const auto getVersionEx = lookUp<GetVersionExFunction>(::GetModuleHandleW(L"kernel32.dll"), "GetVersionExW");
        read = getVersionEx != nullptr && getVersionEx(&info);
    }
    if (!read) {
        return ERROR_CALL_NOT_IMPLEMENTED; // 120
    }
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    return 0;
}

// 10.0.19040 and every 6.x count as global; 10.0.19041, 10.1.x and 11.x count as process-only.
bool isGlobalTimePeriodVersion(const OsVersion& version) {
    const bool processOnly =
        version.major > 10 || (version.major == 10 && (version.minor != 0 || version.build > 19040));
    return !processOnly;
}

// 10.0.17134 and later have them; 10.0.17133 does not.
bool hasHighResolutionTimers(const OsVersion& version) {
    return version.major > 10 || (version.major == 10 && (version.minor != 0 || version.build > 17133));
}

uint32_t waitableTimerFlags(bool highResolution) {
    return CREATE_WAITABLE_TIMER_MANUAL_RESET | (highResolution ? HIGH_RESOLUTION_TIMER : 0);
}

uint32_t lowResolutionSleepMilliseconds(uint32_t microseconds, uint32_t threshold) {
    // Under 1 ms any non-zero wait still sleeps 1 ms. Above that, 2500 µs gives 2 ms, or 3 ms with
    // threshold 500; threshold 0 always truncates.
    if (microseconds < 1000) {
        return microseconds > 0 ? 1 : 0;
    }
    uint32_t milliseconds = microseconds / 1000;
    if (threshold != 0 && microseconds % 1000 >= threshold) {
        ++milliseconds;
    }
    return milliseconds;
}

uint64_t timerReferenceCount() {
    return referenceCount.load();
}

} // namespace platform::windows

HRESULT referenceUsecTimers() {
    TimerLockGuard guard;
    // The first reference sets up the state; later ones only raise the count, all under the lock.
    const uint64_t count = referenceCount.load();
    if (count == UINT64_MAX) {
        return COUNT_CANNOT_GROW;
    }
    if (count != 0) {
        referenceCount.store(count + 1);
        return S_OK;
    }
    (void)readOsVersion();
    // A period that cannot be bound or set does not fail the reference; periodSet records whether
    // it was set, so it is ended below only if it was.
    const bool periodSet = bindTimePeriodFunctions() == 0 && beginPeriod.load()(1) == 0;
    LARGE_INTEGER frequency{};
    if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        // Callers treat a failed reference as none taken, so none is kept:
        // the period is given back and the count stays 0.
        const HRESULT failure = kvResultFromErrno(static_cast<int>(::GetLastError()));
        if (periodSet) {
            endPeriod.load()(1);
        }
        return failure;
    }
    counterFrequency.store(frequency.QuadPart);
    microsecondsPerCount.store(1000000.0 / static_cast<double>(frequency.QuadPart));
    // Stored last, so a time read that sees the count finds the factor set.
    referenceCount.store(1);
    return S_OK;
}

HRESULT dereferenceUsecTimers() {
    TimerLockGuard guard;
    const uint64_t count = referenceCount.load();
    if (count == 0) {
        return NO_REFERENCE;
    }
    referenceCount.store(count - 1);
    // The last dereference ends the 1 ms period and clears the frequency; the factor stays, but a
    // count of 0 turns time reads away.
    if (count == 1) {
        if (beginPeriod.load() != nullptr && endPeriod.load() != nullptr) {
            endPeriod.load()(1);
        }
        counterFrequency.store(0);
    }
    return S_OK;
}

HRESULT sleepMilliseconds(uint32_t milliseconds) {
    ::SleepEx(milliseconds, FALSE);
    return S_OK;
}

HRESULT winIsGlobalTimePeriod() {
    // S_OK for a system whose period is global, S_FALSE for one whose period is per process.
    int answer = globalPeriodAnswer.load();
    if (answer < 0) {
        TimerLockGuard guard;
        if (readOsVersion() != 0) {
            return S_OK; // not cached: tried again next time
        }
        answer = platform::windows::isGlobalTimePeriodVersion(knownVersion()) ? 1 : 0;
        globalPeriodAnswer.store(answer);
    }
    return answer == 1 ? S_OK : S_FALSE;
}

uint32_t winTimeBeginPeriod(uint32_t period) {
    // Binds lazily, so it works without a timer reference; a failed bind returns its error number
    // in place of the period function's result.
    TimePeriodFunction begin = beginPeriod.load();
    if (begin == nullptr) {
        TimerLockGuard guard;
        const int bound = bindTimePeriodFunctions();
        if (bound != 0) {
            return static_cast<uint32_t>(bound);
        }
        begin = beginPeriod.load();
    }
    return begin(period);
}

uint32_t winTimeEndPeriod(uint32_t period) {
    const TimePeriodFunction end = endPeriod.load();
    return end != nullptr ? end(period) : 1;
}

HRESULT winSleepUsecHighRes(uint32_t microseconds) {
    // The version is read at most once for this; a failed read leaves major 0, so the cached
    // answer is low resolution.
    int highResolution = highResolutionAnswer.load();
    if (highResolution < 0) {
        if (osMajor.load() == 0) {
            TimerLockGuard guard;
            (void)readOsVersion();
        }
        highResolution = platform::windows::hasHighResolutionTimers(knownVersion()) ? 1 : 0;
        highResolutionAnswer.store(highResolution);
    }
    HANDLE timer = nullptr;
    if (highResolution == 1) {
        timer = ::CreateWaitableTimerExA(nullptr, nullptr, platform::windows::waitableTimerFlags(true),
                                         TIMER_ALL_ACCESS);
    }
    // A refused high-resolution timer falls back to a plain one.
    if (timer == nullptr) {
        timer = ::CreateWaitableTimerExA(nullptr, nullptr, platform::windows::waitableTimerFlags(false),
                                         TIMER_ALL_ACCESS);
        if (timer == nullptr) {
            return kvResultFromErrno(static_cast<int>(::GetLastError()));
        }
    }
    LARGE_INTEGER due{};
    // 1500 µs gives a due time of -15000.
    due.QuadPart = -10 * static_cast<LONGLONG>(microseconds); // relative, in 100 ns
    if (!::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        const HRESULT failure = kvResultFromErrno(static_cast<int>(::GetLastError()));
        ::CloseHandle(timer);
        return failure;
    }
    HRESULT result = S_OK;
    // The handle is closed on every path once it was created.
    if (::WaitForSingleObjectEx(timer, INFINITE, FALSE) != WAIT_OBJECT_0) {
        result = failureFromLastError();
    }
    ::CloseHandle(timer);
    return result;
}

int winSleepUsecLowRes(uint32_t microseconds, uint32_t threshold) {
    // The microseconds become milliseconds as lowResolutionSleepMilliseconds rounds them, and the
    // result of SleepEx is returned as an int.
    return static_cast<int>(
        ::SleepEx(platform::windows::lowResolutionSleepMilliseconds(microseconds, threshold), FALSE));
}
