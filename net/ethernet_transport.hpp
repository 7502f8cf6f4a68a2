#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "kelvora/core/kvc_error_code.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/net/mac_address.hpp"
#include "net/frame_arrivals.hpp"
#include "net/queue_closer.hpp"
#include "platform/frame_pattern.hpp"

class IEthernetSocket;
class IEthernetSocketImpl;

namespace kvc {

// Whole Ethernet frames of one EtherType on one network adapter, through the
// network-adapter and raw Ethernet service objects. Frames sent must come
// from the adapter's MAC; frames received are only those addressed to it.
// Used by one thread at a time; never copied.
class EthernetTransport {
public:
    // The monotonic clock: a change of the wall clock neither cuts a wait
    // short nor stretches it.
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct AdapterInfo {
        uint32_t address = 0;        // IPv4, host byte order
        uint32_t mask = 0;           // IPv4 netmask, host byte order
        uint32_t physAddrLength = 0; // valid bytes of physAddr; 0 when none or more than 8
        uint8_t physAddr[8] = {};
    };

    // etherType in network byte order (the DCP value has the bytes 88 92).
    explicit EthernetTransport(uint16_t etherType);
    ~EthernetTransport();
    EthernetTransport(const EthernetTransport&) = delete;
    EthernetTransport& operator=(const EthernetTransport&) = delete;

    // The adapter whose name is exactly `name`, when `filter` (network-adapter
    // filter bits, as for a named adapter: 0 takes any adapter that is not
    // loopback) takes it, from a scan of its own (never the shared cache, so
    // adapters are seen as they are now). 100 "Failed to enumerate network
    // adapters." (extended: result code) or 100 "The {} network interface
    // controller does not exist or is not configured to support IPv4.".
    static ResultVoid getAdapterInfo(AdapterInfo& out, const std::string& name, uint32_t filter);

    // Finds the adapter (up, IPv4) and takes its MAC. 602 "Invalid adapter
    // name.", the errors of getAdapterInfo, 100 for a missing ("Failed to
    // determine ..."), non-6-byte ("Unsupported ...") or all-0/all-FF
    // ("Invalid physical address.") hardware address.
    ResultVoid prepare(const std::string& adapterName);

    // prepare, then opens the raw socket. 601 "The transport has already been
    // created.", 603 (no raw Ethernet rights) or 605 "Failed to create
    // Ethernet socket object.", 200 "Failed to establish a connection to the
    // Ethernet network.".
    ResultVoid create(const std::string& adapterName);

    // Sends one frame from the adapter's MAC to another normal MAC. 602
    // "Invalid packet.", 200 "Failed to send packet.".
    ResultVoid sendData(const std::vector<uint8_t>& frame) const;

    // When the last frame sent went out (noted just before the system took
    // it): answers to it come later, so a wait for them starts here.
    TimePoint lastSent() const { return sentAt; }

    // Waits up to timeoutMs (reading at least once) for one frame that passed
    // the receive filter: recvData until now + timeoutMs, the clock read
    // before anything else.
    ResultVoid recvData(std::vector<uint8_t>& frame, uint32_t timeoutMs) const;

    // The next frame that passed the receive filter and came no later than
    // `deadline` (reading at least once): it waits for one until the
    // deadline, and takes one that came in time however late this thread
    // reads it (held up by the system, or by a slow logging callback). Each
    // frame is judged by when the system received it (FrameArrivals): one
    // that came later ends the reading, and so would every frame behind it.
    // `frame` is empty once no other frame came in time. Past the deadline
    // the reading ends, whatever the receive times say, with what was queued
    // when the queue was closed (closeAt), or else READING_PAST_DEADLINE
    // after this thread got past the deadline. 606 "Not enough memory.",
    // 200 "Failed to receive packet.".
    ResultVoid recvData(std::vector<uint8_t>& frame, TimePoint deadline) const;

    // For the last wait of an operation, whose frames must have come by
    // `deadline`: at the deadline the socket's queue stops taking frames
    // (where the system can stop it), and the frames the system had dropped
    // by then are counted, both on a thread of their own, so that neither
    // depends on when this thread gets there. Once per transport, after
    // create; cannot fail (without a thread both happen when this thread
    // reads past the deadline).
    void closeAt(TimePoint deadline) const;

    // Lets the system queue only frames to the adapter's MAC with the
    // transport's EtherType that also match `pattern` (offsets from the
    // frame's start), so that the adapter's other traffic takes no room in
    // the socket's queue and is not counted among the dropped frames; what
    // was queued before is gone. True when the system filters so; false
    // where it cannot (every frame then keeps coming and the receive filter
    // below alone sorts them out). Cannot fail otherwise.
    bool receiveOnly(platform::any::FramePattern pattern) const;

    // Receive filter: keeps frames of at least 14 bytes addressed to the
    // transport's MAC with its EtherType; sets *length to 0 for the rest.
    static void EthernetReadFilter(void* context, void* frame, uint32_t* length);

    const MacAddress& getMac() const { return mac; }

    // Frames the system dropped on this transport's socket for want of queue
    // room since the last call; 0 where that is not counted. Once a reading
    // got past the deadline given to closeAt: only those dropped by the
    // deadline (or, where nothing could count them then, by the time this
    // thread got past it). Cannot fail.
    uint64_t takeDroppedFrames() const;

    // How long reading may go on once this thread got past its deadline,
    // where the queue could not be closed then: long enough to read a
    // thousand answers queued in time, short enough to end near the deadline
    // whatever a capture clock says.
    static constexpr std::chrono::milliseconds READING_PAST_DEADLINE{1000};

    ResultVoid logAndReturnError(KvcErrorCode code, const char* message, int32_t extendedCode) const;
    // Logs the platform text of extendedCode (when not 0) before the message.
    static ResultVoid logAndReturnErrorEx(const std::shared_ptr<spdlog::logger>& logger, KvcErrorCode code,
                                          const char* message, int32_t extendedCode);
    ResultVoid logAndReturnErrorEx(KvcErrorCode code, const char* message, int32_t extendedCode) const;

    static std::shared_ptr<spdlog::logger> logger;

private:
    // The receive buffer allocated and the socket created, or the error
    // (with `frame` emptied).
    ResultVoid readyToReceive(std::vector<uint8_t>& frame) const;
    // `frame` becomes the first `received` bytes of the receive buffer.
    ResultVoid takeReceived(std::vector<uint8_t>& frame, uint32_t received) const;
    // Whether reading may go on at `now`, past `deadline`; the first call for
    // the deadline given to closeAt settles the queue and the drop count.
    bool mayReadPast(TimePoint deadline, TimePoint now) const;
    // The system's count of frames dropped since it was last read.
    uint64_t systemDrops() const;

    const uint16_t etherType;
    MacAddress mac{};
    IEthernetSocket* socket = nullptr;
    // The same object as socket when it is this library's own, which can
    // wait for a frame as long as asked and tells when frames came; null
    // otherwise (reads then poll in the socket's short waits).
    IEthernetSocketImpl* waitable = nullptr;
    // Frames are read here and copied out at their size; allocated on the
    // first read and never cleared, so a read costs no fill of 64 KiB.
    mutable std::unique_ptr<uint8_t[]> receiveBuffer;
    mutable TimePoint sentAt{};
    mutable FrameArrivals arrivals;
    mutable std::unique_ptr<QueueCloser> closer;
    // Once this thread got past a deadline: which, until when it may read
    // on (empty: until the queue is empty), and for the deadline of closeAt
    // the frames dropped by then that takeDroppedFrames has not reported.
    struct PastDeadline {
        TimePoint deadline;
        std::optional<TimePoint> readingEnds;
        std::optional<uint64_t> dropped;
    };
    mutable std::optional<PastDeadline> past;
};

} // namespace kvc
