#include "core/lock_holder.hpp"

#include <system_error>
#include <thread>

namespace kvc {

bool mayHoldLock(std::recursive_timed_mutex& mutex) {
    // Refused here: another thread holds it, so this one does not.
    if (!mutex.try_lock()) {
        return false;
    }
    mutex.unlock();
    // Granted here, it is either this thread's already or nobody's; another
    // thread is granted it only when it is nobody's.
    bool nobodys = false;
    try {
        std::thread([&] {
            if (mutex.try_lock()) {
                nobodys = true;
                mutex.unlock();
            }
        }).join();
    } catch (const std::system_error&) {
        return true;
    }
    return !nobodys;
}

} // namespace kvc
