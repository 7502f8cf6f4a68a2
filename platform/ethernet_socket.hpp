#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kelvora/platform/ethernet_socket_interface.hpp"
#include "platform/frame_pattern.hpp"

namespace platform::any {

// The room each socket asks the system to queue received frames in: a
// burst of 1,000 full-size frames, each with the kernel's bookkeeping (up to
// 4 KiB of queue per frame), while the reader cannot read. DCP devices all
// answer an Identify within a few milliseconds; the system's default queue
// (208 KiB on Linux) holds only 256 small frames.
constexpr uint32_t RECEIVE_QUEUE_BYTES = 4u * 1024 * 1024;

// When the system received a frame, on the monotonic clock of the readers'
// deadlines.
using ReceiveTime = std::chrono::steady_clock::time_point;

// A frame taken from those the system has queued, and what the system tells
// of when it received it.
struct QueuedRead {
    // Whether a frame was taken; false when none was queued.
    bool taken = false;
    // Its length as the read callback left it (0: the callback dropped it).
    uint32_t received = 0;
    // The system's receive time, moved onto the monotonic clock by how far
    // it lies before the wall clock's now; empty when the frame came without
    // a usable one.
    std::optional<ReceiveTime> receivedAt;
    // Whether that time comes from the clock this process reads (the
    // kernel's): a capture driver may stamp from a clock of its own, off by
    // any amount, of which only the differences tell.
    bool ownClock = false;
    // Whether the frame came without a time because the system had not yet
    // begun to give them (it does so a moment after a socket asks): it came
    // after the socket asked, before the first frame that has one. A time
    // that is there but unusable is not that.
    bool beforeStamping = false;
};

// A raw Ethernet socket: checks arguments and state, keeps the last error
// and applies the read callback; a subclass does the platform work.
// Error numbers it sets itself: 22 invalid argument, 77 already connected,
// 9 not connected (on Windows 87, 1 and 6; see last_error.hpp).
class EthernetSocket {
public:
    EthernetSocket() = default;
    EthernetSocket(const EthernetSocket&) = delete;
    EthernetSocket& operator=(const EthernetSocket&) = delete;
    virtual ~EthernetSocket() = default;

    virtual bool isConnected() const = 0;
    // The platform error number of the last failure, 0 after a success.
    virtual int getLastPlatformError() const { return lastPlatformError; }
    // The last failure's text (the system's text of the platform error).
    virtual std::string getLastErrorDesc();
    // Opens and binds the socket; false with the error set on failure.
    virtual bool connect(const _ETHERNET_CONNECT_PARAMS& params);
    virtual bool disconnect();
    // At most one frame; *received is 0 when none arrived in the short wait
    // or the read callback dropped it.
    virtual bool read(void* buffer, uint32_t size, uint32_t* received);
    // One whole frame.
    virtual bool write(const void* frame, uint32_t length, uint32_t* sent);

protected:
    virtual bool internalConnect(const _ETHERNET_CONNECT_PARAMS& params) = 0;
    virtual bool internalDisconnect() = 0;
    virtual bool internalRead(void* buffer, uint32_t size, uint32_t* received) = 0;
    virtual bool internalWrite(const void* frame, uint32_t length, uint32_t* sent) = 0;

    // Every virtual function above keeps its table slot, which code built
    // against this class relies on: the library's additions come below.
public:
    // Waits up to timeoutUsec for a frame to read. False only when the time
    // ran out with none waiting; true otherwise, also on any failure (the
    // read then reports it) and where the platform offers no such wait (the
    // read's own short wait applies then). For readers that know how long
    // they want to wait, instead of polling in short reads.
    virtual bool waitReadable(uint64_t timeoutUsec);
    // Frames the system dropped for want of queue room since the last call
    // (or since connecting); 0 where the system does not count them.
    virtual uint64_t takeDroppedFrames();
    // Lets the system queue only the frames that match `pattern`; frames
    // queued before are gone and the drop count starts afresh. True when
    // the system now filters. False when it does not: with the error set
    // when it refused, with no error where the platform offers no filter;
    // every frame then keeps coming, as before.
    virtual bool setReceiveFilter(const FramePattern& pattern);

    // Takes the next frame the system has already queued, without waiting
    // for one (on Windows: at most the capture's read time-out), with what
    // the system tells of when it received it. The read callback applies as
    // for read, so a frame may be taken with 0 bytes received. False with
    // the error set on failure.
    bool readQueued(void* buffer, uint32_t size, QueuedRead* read);

    // From now on the system queues no frame for this socket; those queued
    // stay to be read. *dropped gets the frames dropped for want of queue
    // room since they were last counted. False where the platform cannot
    // (frames keep coming). Meant for another thread than the reader's, even
    // while it reads: it changes nothing of this object, not even its error.
    virtual bool stopQueueing(uint64_t* dropped);

protected:
    // The platform work of readQueued: *read as read leaves it before the
    // read callback; false with the error set. By default one internalRead,
    // without a receive time.
    virtual bool internalReadQueued(void* buffer, uint32_t size, QueuedRead* read);

    // The steady-clock time of a receive time the system gives on its wall
    // clock: as long before (or after) now as that time is before (or
    // after) the wall clock's now. The wall time must lie within a few
    // hundred years of now, or the arithmetic overflows.
    static ReceiveTime receivedAtWallTime(std::chrono::system_clock::time_point wallTime);

    void clearError();
    void setPlatformError(int error);
    void setErrorDesc(const char* text);

private:
    // Zeroes the count; false with the invalid-argument or not-connected error
    // when the transfer cannot start.
    bool checkTransfer(const void* bytes, uint32_t size, uint32_t* count);
    // Applies the read callback to a frame of `count` bytes read into buffer
    // and stores its length through received (when given).
    void deliver(void* buffer, uint32_t size, uint32_t count, uint32_t* received);

    std::string errorText;
    int lastPlatformError = 0;
    void* readContext = nullptr;
    EthernetReadCallback readCallback = nullptr;
};

} // namespace platform::any
