#pragma once

#include <mutex>

namespace kvc {

// Whether the calling thread holds `mutex`, at any depth and whoever locked
// it on this thread: the library or a plug-in that was handed the mutex and
// locks it directly. Exact, so a thread told "no" may wait for other threads
// that need the mutex, and one told "yes" must not. A recursive mutex does
// not name its holder through the standard interface, so each build's body
// asks the thread library underneath (POSIX here, Windows in
// platform/windows/).
bool holdsLock(std::recursive_timed_mutex& mutex);

} // namespace kvc
