/*
 * One thread sleeps until the deadline or until the destructor cancels it. At the deadline it
 * calls StopQueueing once and stores the outcome under the mutex. closed joins that thread before
 * it reads the outcome, so it never sees a half-written result.
 */
#include "net/queue_closer.hpp"

#include "platform/ethernet_socket_impl.hpp"

namespace kvc {

QueueCloser::QueueCloser(IEthernetSocketImpl& socket, TimePoint deadline)
    : socket(socket), end(deadline), thread(&QueueCloser::run, this) {}

QueueCloser::~QueueCloser() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void QueueCloser::run() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate makes a cancel end the wait early; a cancelled wait returns here without
        // calling the socket.
        if (wake.wait_until(lock, end, [this] { return cancelled; })) {
            return;
        }
    }
    uint64_t dropped = 0;
    // The mutex is not held during the socket call, so a destructor that sets cancelled meanwhile
    // does not block on it.
    const bool closedNow = socket.StopQueueing(&dropped) == S_OK;
    std::lock_guard<std::mutex> lock(mutex);
    stopped = closedNow;
    droppedByThen = dropped;
}

bool QueueCloser::closed(uint64_t& dropped) {
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(mutex);
    dropped = droppedByThen;
    return stopped;
}

} // namespace kvc
