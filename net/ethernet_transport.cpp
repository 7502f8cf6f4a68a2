/*
 * Runs a raw Ethernet link for one EtherType on one adapter. create first calls prepare, which
 * finds the adapter by its exact name through the network-adapter service and keeps its MAC; it
 * then opens the Ethernet socket with EthernetReadFilter as the receive filter and this object as
 * its context. sendData writes frames whose source must be that MAC, and recvData reads queued
 * frames until one passes the filter, with FrameArrivals judging each frame by when it came rather
 * than when it was read. closeAt, mayReadPast and takeDroppedFrames share the QueueCloser and the
 * PastDeadline record to end reading and count drops near a deadline.
 */
#include "net/ethernet_transport.hpp"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include <boost/endian/conversion.hpp>

#include "core/logger.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "kelvora/platform/ethernet_socket_interface.hpp"
#include "net/ethernet_connect_record.hpp"
#include "platform/ethernet_socket_impl.hpp"
#include "platform/last_error.hpp"
#include "platform/network_adapters_impl.hpp"

namespace kvc {

// A literal: this runs during static initialisation.
std::shared_ptr<spdlog::logger> EthernetTransport::logger = kvlog::Logger::getLogger("kelvora_core");

namespace {

// The filter that prepare asks for: adapters that are up and have an IPv4 address.
constexpr uint32_t FILTER_UP_IPV4 = NETWORK_ADAPTER_UP | NETWORK_ADAPTER_IPV4;
// Every read offers the socket the whole buffer; takeReceived then copies a frame out at its
// received length.
constexpr size_t RECEIVE_BUFFER_SIZE = 65536;
// Two 6-byte MAC addresses and the 2-byte EtherType: destination at offset 0, source at 6, type at
// 12, which is what sendData and EthernetReadFilter inspect.
constexpr size_t MIN_FRAME_SIZE = 14;
// The extended code that goes with every OutOfMemory result.
constexpr int32_t OUT_OF_MEMORY_ERROR = platform::any::PLATFORM_OUT_OF_MEMORY;

// Releases a service object when the scope ends.
template <class T>
struct Released {
    // Null when the service gave nothing, and then nothing is released. Each holder is declared
    // right after the call that fills its pointer, so every later return releases the object, even
    // one handed back with a failing result.
    T* object = nullptr;
    ~Released() {
        if (object != nullptr) {
            object->Release();
        }
    }
};

} // namespace

// etherType stays in network byte order and is compared bytewise with offset 12 of the frames,
// both in EthernetReadFilter and in receiveOnly.
EthernetTransport::EthernetTransport(uint16_t etherType) : etherType(etherType) {}

EthernetTransport::~EthernetTransport() {
    // The closer's thread uses the socket: it ends first.
    closer.reset();
    // Null when create never ran or failed; a failed Connect releases the object before socket is
    // ever set.
    if (socket != nullptr) {
        socket->Release();
    }
}

// Only the message is logged here; the extended code goes into the result unlogged, and a negative
// HRESULT keeps its bit pattern in the unsigned cast.
ResultVoid EthernetTransport::logAndReturnError(KvcErrorCode code, const char* message, int32_t extendedCode) const {
    logger->error("{}", message);
    return ResultVoid(code, static_cast<unsigned>(extendedCode), message);
}

ResultVoid EthernetTransport::logAndReturnErrorEx(const std::shared_ptr<spdlog::logger>& log, KvcErrorCode code,
                                                  const char* message, int32_t extendedCode) {
    // With a null logger nothing is logged, but the result is still built.
    if (log) {
        if (extendedCode != 0) {
            char text[256];
            // The platform text is logged only when PlatformGetErrorText reports success, and it
            // is cut to the 256-byte buffer.
            if (PlatformGetErrorText(static_cast<uint32_t>(extendedCode), text, sizeof text) >= 0) {
                log->error("{}", text);
            }
        }
        log->error("{}", message);
    }
    return ResultVoid(code, static_cast<unsigned>(extendedCode), message);
}

ResultVoid EthernetTransport::logAndReturnErrorEx(KvcErrorCode code, const char* message, int32_t extendedCode) const {
    return logAndReturnErrorEx(logger, code, message, extendedCode);
}

ResultVoid EthernetTransport::getAdapterInfo(AdapterInfo& out, const std::string& name, uint32_t filter) {
    IUnknown* unknown = nullptr;
    const HRESULT created = KvGetClassObject(unknown, IID_INetworkAdapters, logger);
    Released<IUnknown> service{unknown};
    // A success code with a null object is treated as a failure too.
    if (created != S_OK || unknown == nullptr) {
        return logAndReturnErrorEx(logger, KvcErrorCode::BusUnavailable, "Failed to enumerate network adapters.",
                                   created);
    }
    // The object was requested with IID_INetworkAdapters, so it is used as that interface.
    auto* adapters = static_cast<INetworkAdapters*>(unknown);

    // A scan of its own: while a plug-in holds an enumeration, the shared
    // cache keeps the adapters as they were then, and an adapter brought up
    // or re-addressed since would look missing or wrong.
    HRESULT result = adapters->put_UseCacheAllowed(0);

    // The whole name must match: the service itself matches by prefix, which
    // would take "eth10" for "eth1". The filter is applied as to a named
    // adapter: listing everything, filter 0 would also keep loopback.
    IEnumNetworkAdapters* enumerator = nullptr;
    // If turning off the cache failed, the enumeration is skipped, and that failure code becomes
    // the error's extended code.
    if (result == S_OK) {
        result = adapters->Enum(&enumerator, filter);
    }
    Released<IEnumNetworkAdapters> records{enumerator};
    bool found = false;
    _NETWORK_ADAPTER_INFO record{};
    if (result == S_OK && enumerator != nullptr) {
        uint32_t fetched = 0;
        // Fetches one record at a time until a match, the end or a failing Next. After a match,
        // record still holds the matching adapter's data, which the lines below read.
        while (!found && enumerator->Next(1, &record, &fetched) == S_OK && fetched == 1) {
            // record.name is checked for null before the std::string comparison, which reads it as
            // a C string.
            found = record.name != nullptr && name == record.name &&
                    IEnumNetworkAdaptersImpl::isTaken(record.name, record.flags, name.c_str(), name.size(), filter);
        }
        // S_FALSE marks a scan that ended without a match, including one cut short by a failing
        // Next; the error then carries the extended code 0.
        result = found ? S_OK : S_FALSE;
    }
    if (!found) {
        const std::string message = "The " + name +
                                    " network interface controller does not exist or is not configured to support "
                                    "IPv4.";
        return logAndReturnErrorEx(logger, KvcErrorCode::BusUnavailable, message.c_str(),
                                   result == S_FALSE ? 0 : result);
    }

    out.address = boost::endian::big_to_native(record.ipv4Address);
    out.mask = boost::endian::big_to_native(record.ipv4Mask);
    std::memset(out.physAddr, 0, sizeof out.physAddr);
    // A length of 0, or one above the 8 bytes of physAddr, gives physAddrLength 0 and zeroed
    // bytes, so no stale bytes are read.
    if (record.physAddrLength >= 1 && record.physAddrLength <= sizeof out.physAddr) {
        std::memcpy(out.physAddr, record.physAddr, record.physAddrLength);
        out.physAddrLength = record.physAddrLength;
    } else {
        out.physAddrLength = 0;
    }
    return ResultVoid();
}

ResultVoid EthernetTransport::prepare(const std::string& adapterName) {
    logger->trace("EthernetTransport::prepare({})", adapterName);
    // An empty name is rejected before any service is called.
    if (adapterName.empty()) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Invalid adapter name.", 0);
    }
    AdapterInfo info;
    ResultVoid found = getAdapterInfo(info, adapterName, FILTER_UP_IPV4);
    if (found.hasError()) {
        return found;
    }
    // The checks run in this order so that each cause gets its own message: no address, an address
    // whose length differs from mac.size(), then one that isNormalMACAddress rejects.
    if (info.physAddrLength == 0) {
        return logAndReturnError(KvcErrorCode::BusUnavailable,
                                 "Failed to determine the physical address of the network interface.", 0);
    }
    if (info.physAddrLength != mac.size()) {
        return logAndReturnError(KvcErrorCode::BusUnavailable, "Unsupported physical address.", 0);
    }
    if (!isNormalMACAddress(info.physAddr)) {
        return logAndReturnError(KvcErrorCode::BusUnavailable, "Invalid physical address.", 0);
    }
    // mac changes only after every check has passed, so a failed prepare leaves the previous MAC
    // in place.
    std::memcpy(mac.data(), info.physAddr, mac.size());
    return ResultVoid();
}

ResultVoid EthernetTransport::create(const std::string& adapterName) {
    logger->trace("EthernetTransport::create({})", adapterName);
    // socket is set only after a successful Connect, so a failed create may be retried.
    if (socket != nullptr) {
        return logAndReturnError(KvcErrorCode::InvalidState, "The transport has already been created.", 0);
    }
    // The MAC must be known before the socket opens, because EthernetReadFilter compares each
    // frame's destination with it.
    ResultVoid prepared = prepare(adapterName);
    if (prepared.hasError()) {
        return prepared;
    }

    IUnknown* unknown = nullptr;
    const HRESULT created = KvGetClassObject(unknown, IID_IEthernetSocket, logger);
    // Unlike getAdapterInfo, any success code is accepted here; E_ACCESSDENIED is reported as
    // AccessDenied and every other failure as ResourceUnavailable.
    if (created < 0 || unknown == nullptr) {
        return logAndReturnErrorEx(created == E_ACCESSDENIED ? KvcErrorCode::AccessDenied
                                                             : KvcErrorCode::ResourceUnavailable,
                                   "Failed to create Ethernet socket object.", created);
    }
    auto* ethernet = static_cast<IEthernetSocket*>(static_cast<IFunctionBinder*>(unknown));

    // Each read waits at most the socket's own short wait.
    const platform::any::_ETHERNET_CONNECT_PARAMS params =
        transportConnectRecord(adapterName.c_str(), this, &EthernetReadFilter, etherType);
    // No frame the socket reads can have come before it was opened.
    const TimePoint opening = Clock::now();
    // On failure the object is released and nothing is stored, so the transport stays as it was
    // before create.
    const HRESULT connected = ethernet->Connect(&params);
    if (connected < 0) {
        ethernet->Release();
        return logAndReturnErrorEx(KvcErrorCode::CommunicationError,
                                   "Failed to establish a connection to the Ethernet network.", connected);
    }
    socket = ethernet;
    // Null when the socket is not this library's own; reads then poll, and closeAt and receiveOnly
    // do nothing.
    waitable = dynamic_cast<IEthernetSocketImpl*>(ethernet);
    // Starting the arrival bounds at the opening time means no frame can be judged to have come
    // before the socket existed.
    arrivals = FrameArrivals(opening);
    return ResultVoid();
}

ResultVoid EthernetTransport::sendData(const std::vector<uint8_t>& frame) const {
    logger->trace("EthernetTransport::sendData({} byte(s))", frame.size());
    // Rejects frames shorter than 14 bytes, a destination that is not a normal MAC, a destination
    // equal to the own MAC, and a source other than the own MAC.
    if (frame.size() < MIN_FRAME_SIZE || !isNormalMACAddress(frame.data()) || isSameMAC(frame.data(), mac.data()) ||
        !isSameMAC(frame.data() + 6, mac.data())) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Invalid packet.", 0);
    }
    if (socket == nullptr) {
        return logAndReturnError(KvcErrorCode::InvalidState, "The transport has not been created.", 0);
    }
    // Taken before Write, so lastSent is never later than the moment the frame was handed over;
    // sentAt is updated only when Write succeeds.
    const TimePoint sending = Clock::now();
    const HRESULT written = socket->Write(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
    if (written < 0) {
        return logAndReturnErrorEx(KvcErrorCode::CommunicationError, "Failed to send packet.", written);
    }
    sentAt = sending;
    logger->debug("EthernetTransport::sendData: {} byte(s) sent.", frame.size());
    return ResultVoid();
}

ResultVoid EthernetTransport::readyToReceive(std::vector<uint8_t>& frame) const {
    if (receiveBuffer == nullptr) {
        // Allocated once with nothrow, so an allocation failure becomes a 606 result instead of an
        // exception.
        receiveBuffer.reset(new (std::nothrow) uint8_t[RECEIVE_BUFFER_SIZE]);
        if (receiveBuffer == nullptr) {
            frame.clear();
            return logAndReturnError(KvcErrorCode::OutOfMemory, "Not enough memory.", OUT_OF_MEMORY_ERROR);
        }
    }
    if (socket == nullptr) {
        frame.clear();
        return logAndReturnError(KvcErrorCode::InvalidState, "The transport has not been created.", 0);
    }
    return ResultVoid();
}

ResultVoid EthernetTransport::takeReceived(std::vector<uint8_t>& frame, uint32_t received) const {
    try {
        // With received 0 the frame comes out empty; a failing copy is caught and reported as out
        // of memory.
        frame.assign(receiveBuffer.get(), receiveBuffer.get() + received);
    } catch (const std::bad_alloc&) {
        frame.clear();
        return logAndReturnError(KvcErrorCode::OutOfMemory, "Not enough memory.", OUT_OF_MEMORY_ERROR);
    }
    return ResultVoid();
}

ResultVoid EthernetTransport::recvData(std::vector<uint8_t>& frame, uint32_t timeoutMs) const {
    // Before anything that may take time, a logging callback above all.
    return recvData(frame, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

namespace {

// One frame from the queue without waiting, from the library's own socket;
// from another, one short read, whose frame tells no receive time.
HRESULT readOne(IEthernetSocket& socket, IEthernetSocketImpl* own, uint8_t* buffer, uint32_t size,
                platform::any::QueuedRead& read) {
    if (own != nullptr) {
        // The library's own socket fills read with the frame's receive time as well as its length.
        return own->ReadQueued(buffer, size, &read);
    }
    // Reset, so a foreign socket's frame carries no receive time and FrameArrivals judges it by
    // the time it was read.
    read = platform::any::QueuedRead();
    const HRESULT result = socket.Read(buffer, size, &read.received);
    // A frame the receive filter emptied comes back with length 0, so the caller treats it like an
    // empty queue.
    read.taken = read.received > 0;
    return result;
}

} // namespace

ResultVoid EthernetTransport::recvData(std::vector<uint8_t>& frame, TimePoint deadline) const {
    const TimePoint entered = Clock::now();
    // The log shows the time left rounded up to whole milliseconds, or 0 once the deadline has
    // passed.
    logger->trace("EthernetTransport::recvData(Timeout: {} msec(s))",
                  deadline > entered ? std::chrono::ceil<std::chrono::milliseconds>(deadline - entered).count() : 0);
    ResultVoid ready = readyToReceive(frame);
    if (ready.hasError()) {
        return ready;
    }
    uint32_t received = 0;
    // Each pass does one read. The loop ends when it is past the deadline and mayReadPast refuses,
    // when nothing was found at or after the deadline, when a frame came late, or when a frame is
    // kept.
    for (;;) {
        const TimePoint began = Clock::now();
        // The first pass past the deadline always reads: mayReadPast settles a new limit and
        // allows it.
        if (began >= deadline && !mayReadPast(deadline, began)) {
            break;
        }
        platform::any::QueuedRead read;
        const HRESULT result = readOne(*socket, waitable, receiveBuffer.get(), RECEIVE_BUFFER_SIZE, read);
        if (result < 0) {
            frame.clear();
            return logAndReturnErrorEx(KvcErrorCode::CommunicationError, "Failed to receive packet.", result);
        }
        const TimePoint readAt = Clock::now();
        if (!read.taken) {
            // Marks the queue as empty at the start of this read; every later frame came after
            // that, which gives FrameArrivals its lower bound.
            arrivals.foundNothing(began);
            if (readAt >= deadline) {
                break; // nothing left of what came in time
            }
            // Sleep until the next frame or the deadline instead of waking
            // for every short read: a long wait then costs next to no CPU.
            if (waitable != nullptr) {
                // Rounded up, so the wait does not end just short of the deadline: 2.3
                // microseconds left waits 3.
                const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - readAt);
                waitable->WaitReadable(static_cast<uint64_t>(left.count()));
            }
            continue;
        }
        // Frames queue in the order they come: after one that came late, so
        // did every other, the adapter's frames the filter drops among them.
        if (arrivals.judge(read, readAt, deadline) == FrameArrivals::Verdict::Late) {
            logger->debug("EthernetTransport::recvData: a frame that came after the deadline ends the reading.");
            break;
        }
        // A frame taken but emptied by the filter has length 0, so the loop goes on to the next
        // frame.
        if (read.received > 0) {
            received = read.received;
            break;
        }
    }
    // received stays 0 when the loop ended without a frame, so frame comes back empty.
    ResultVoid taken = takeReceived(frame, received);
    if (taken.hasError()) {
        return taken;
    }
    if (received > 0) {
        logger->debug("EthernetTransport::recvData: {} byte(s) received.", received);
    } else {
        logger->debug("EthernetTransport::recvData: No appropriate data received.");
    }
    return ResultVoid();
}

bool EthernetTransport::mayReadPast(TimePoint deadline, TimePoint now) const {
    // Settled once per deadline; a different deadline replaces the record, along with any drop
    // count not yet reported.
    if (!past || past->deadline != deadline) {
        // By default, reading may go on for READING_PAST_DEADLINE after this thread got past:
        // first past at deadline + 5 ms, it reads until deadline + 1005 ms.
        PastDeadline settled{deadline, now + READING_PAST_DEADLINE, std::nullopt};
        // The closer's result counts only when the closer was set up for this very deadline.
        if (closer != nullptr && closer->deadline() == deadline) {
            uint64_t dropped = 0;
            if (closer->closed(dropped)) {
                settled.readingEnds.reset(); // all that is queued came by the deadline
            } else {
                dropped = systemDrops(); // as near the deadline as this thread gets
            }
            settled.dropped = dropped;
        }
        past = settled;
    }
    // With no end time, reading goes on until a read finds the queue empty, which ends the loop in
    // recvData.
    return !past->readingEnds || now < *past->readingEnds;
}

void EthernetTransport::closeAt(TimePoint deadline) const {
    // Without the library's own socket there is no closer, so mayReadPast falls back to the time
    // limit.
    if (waitable == nullptr) {
        return;
    }
    try {
        // Replaces any earlier closer, whose destruction ends its thread.
        closer = std::make_unique<QueueCloser>(*waitable, deadline);
    } catch (const std::exception&) {
        // No thread: the reading thread settles the queue when it gets there.
        closer.reset();
    }
}

bool EthernetTransport::receiveOnly(platform::any::FramePattern pattern) const {
    if (waitable == nullptr) {
        return false;
    }
    // Adds the destination MAC at offset 0 and the EtherType at offset 12, the same tests
    // EthernetReadFilter makes.
    pattern.require(0, mac.data(), static_cast<uint16_t>(mac.size())).require(12, &etherType, 2);
    const HRESULT filtered = waitable->SetReceiveFilter(pattern);
    if (filtered != S_OK) {
        // Not a reason to fail: the receive filter still sorts the frames,
        // only the queue is shared with the adapter's other traffic.
        logger->debug("EthernetTransport::receiveOnly: the system filters no frames (0x{:08X}).",
                      static_cast<uint32_t>(filtered));
    }
    // False either without the library's own socket or when the system refused the filter.
    return filtered == S_OK;
}

uint64_t EthernetTransport::takeDroppedFrames() const {
    // After the deadline given to closeAt, the count settled then is reported once; later calls
    // return 0 until another deadline replaces the record.
    if (past && past->dropped) {
        return std::exchange(*past->dropped, 0);
    }
    return systemDrops();
}

uint64_t EthernetTransport::systemDrops() const {
    uint64_t dropped = 0;
    // A failing query counts as no drops.
    if (waitable != nullptr && waitable->TakeDroppedFrames(&dropped) != S_OK) {
        dropped = 0;
    }
    return dropped;
}

void EthernetTransport::EthernetReadFilter(void* context, void* frame, uint32_t* length) {
    // The context is the transport that create passed in; only mac and etherType are read from it.
    const auto* transport = static_cast<const EthernetTransport*>(context);
    const auto* bytes = static_cast<const uint8_t*>(frame);
    // The source address is not checked; short frames, other destinations and other EtherTypes are
    // dropped by setting the length to 0.
    if (*length < MIN_FRAME_SIZE || !isSameMAC(bytes, transport->mac.data()) ||
        std::memcmp(bytes + 12, &transport->etherType, 2) != 0) {
        *length = 0;
    }
}

} // namespace kvc
