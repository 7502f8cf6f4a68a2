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
    // for one (on Windows: at most the capture's read time-out), and tells
    // when the system received it: *receivedAt is empty when no frame was
    // queued, else that time (the time of this read where the system gives
    // none). The read callback applies as for read, so *received may be 0
    // for a frame taken. False with the error set on failure.
    bool readQueued(void* buffer, uint32_t size, uint32_t* received, std::optional<ReceiveTime>* receivedAt);

protected:
    // The platform work of readQueued: *received and *receivedAt as read
    // leaves them before the read callback; false with the error set. By
    // default one internalRead, its frame taken as received when read.
    virtual bool internalReadQueued(void* buffer, uint32_t size, uint32_t* received,
                                    std::optional<ReceiveTime>* receivedAt);

    // The steady-clock time of a receive time the system gives on its wall
    // clock: as long before now as that time is before the wall clock's now.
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
