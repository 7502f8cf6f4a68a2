#include "core/lock_holder.hpp"

#include <pthread.h>
#include <windows.h>

#include <cstdint>

namespace kvc {

namespace {

// std::recursive_timed_mutex is a winpthreads mutex here (the posix thread
// model, linked in statically): a handle that holds a static initialiser
// value (-3 to 0) until the mutex is first used, then the address of this
// record. Its layout is winpthreads' own (mutex.c of mingw-w64 10); the lock
// holder test, run under wine, fails if a toolchain changes it.
struct WinpthreadsMutex {
    LONG state;
    int type;
    HANDLE event;
    unsigned recursionCount;
    volatile DWORD owner; // the owning thread's id while locked, (DWORD)-1 after
};

} // namespace

// Only the owner writes its own id into the record, so the calling thread
// sees its id exactly while it holds the mutex.
bool holdsLock(std::recursive_timed_mutex& mutex) {
    const intptr_t handle = __atomic_load_n(reinterpret_cast<intptr_t*>(mutex.native_handle()), __ATOMIC_ACQUIRE);
    if (handle >= -3 && handle <= 0) {
        return false; // never locked
    }
    const auto* record = reinterpret_cast<const WinpthreadsMutex*>(handle);
    return __atomic_load_n(&record->owner, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

} // namespace kvc
