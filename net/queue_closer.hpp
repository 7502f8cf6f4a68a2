#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class IEthernetSocketImpl;

namespace kvc {

// At a deadline, on a thread of its own, stops a socket's queue from taking
// frames and counts the frames the system dropped by then. What is left to
// read after the deadline is then what came by it, and the count holds only
// frames that were lost in time, however late the reading thread gets there
// (held up by the system, or by a slow logging callback).
class QueueCloser {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts waiting for `deadline`; `socket` must outlive this object.
    // Throws what starting a thread throws.
    QueueCloser(IEthernetSocketImpl& socket, TimePoint deadline);
    // A wait still running ends without touching the socket.
    ~QueueCloser();
    QueueCloser(const QueueCloser&) = delete;
    QueueCloser& operator=(const QueueCloser&) = delete;

    TimePoint deadline() const { return end; }

    // Waits until the deadline was dealt with. True when the queue stopped
    // taking frames then, with `dropped` the frames the system dropped by
    // then; false where the system could not stop it (nothing counted).
    bool closed(uint64_t& dropped);

private:
    void run();

    IEthernetSocketImpl& socket;
    const TimePoint end;
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    bool stopped = false;
    uint64_t droppedByThen = 0;
    // Last: it starts once everything it uses is in place.
    std::thread thread;
};

} // namespace kvc
