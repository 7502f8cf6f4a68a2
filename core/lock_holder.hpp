#pragma once

#include <mutex>

namespace kvc {

// Whether the calling thread may hold `mutex`, at any depth. A recursive
// mutex does not name its holder, so this asks it: false only when another
// thread holds it or nobody does, which makes waiting for another thread
// safe; true when this thread holds it, or when that cannot be told apart
// (the mutex changed hands between the two questions, or no thread could be
// started to ask).
bool mayHoldLock(std::recursive_timed_mutex& mutex);

} // namespace kvc
