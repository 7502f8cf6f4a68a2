// POSIX body (glibc); the Windows build brings its own in platform/windows/.
#include "core/lock_holder.hpp"

#include <pthread.h>
#include <unistd.h>

#if !defined(__GLIBC__)
#error "holdsLock reads the owner glibc records in a mutex; another C library needs a body of its own"
#endif

namespace kvc {

// std::recursive_timed_mutex is a recursive pthread mutex, and glibc records
// in it the kernel thread id of its owner while it is locked, 0 otherwise:
// that is how glibc itself tells a recursive lock from a first one. Only the
// owner writes its own id there, so the calling thread sees its id exactly
// while it holds the mutex, however the value changes under other threads.
bool holdsLock(std::recursive_timed_mutex& mutex) {
    pthread_mutex_t* native = mutex.native_handle();
    return __atomic_load_n(&native->__data.__owner, __ATOMIC_RELAXED) == ::gettid();
}

} // namespace kvc
