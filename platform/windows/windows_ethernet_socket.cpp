#include "platform/windows/windows_ethernet_socket.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.hpp"

namespace platform::windows {

namespace {

constexpr int DEFAULT_SNAP_LENGTH = 65536;
constexpr int INVALID_ARGUMENT = ERROR_INVALID_PARAMETER; // 87
constexpr int PROMISCUOUS = 1;
// The longest wait on the capture's event at a time, where the capture has
// no read time-out of its own.
constexpr int WAIT_SLICE_MS = 10;

std::string captureErrorText(PcapHandle* capture) {
    const char* text = packetCaptureEntryPoints().getError(capture);
    return text != nullptr && text[0] != '\0' ? text : "Unknown packet capture library error.";
}

} // namespace

WindowsEthernetSocket::~WindowsEthernetSocket() {
    closeCapture();
}

void WindowsEthernetSocket::closeCapture() {
    if (capture != nullptr) {
        packetCaptureEntryPoints().close(capture);
        capture = nullptr;
        readEvent = nullptr;
        releasePacketCaptureLibrary();
    }
}

bool WindowsEthernetSocket::internalConnect(const platform::any::_ETHERNET_CONNECT_PARAMS& params) {
    int snapLength = DEFAULT_SNAP_LENGTH;
    if (params.snapLength != nullptr) {
        snapLength = *params.snapLength;
        if (snapLength < 1) {
            setPlatformError(INVALID_ARGUMENT);
            return false;
        }
    }
    readTimeoutMs = params.readTimeoutMs != nullptr ? *params.readTimeoutMs : -1;
    polling = false;

    if (KV_FAILED(acquirePacketCaptureLibrary())) {
        setErrorDesc("Failed to initialize packet capture library.");
        return false;
    }
    const PacketCaptureEntryPoints& pcap = packetCaptureEntryPoints();
    char errorBuffer[PCAP_ERROR_BUFFER_SIZE] = {};
    PcapInterface* devices = nullptr;
    pcap.findAllDevices(&devices, errorBuffer);
    std::string deviceName;
    if (devices != nullptr) {
        for (const PcapInterface* device = devices; device != nullptr; device = device->next) {
            if (device->name != nullptr && std::strstr(device->name, params.adapterName) != nullptr) {
                deviceName = device->name;
                break;
            }
        }
        pcap.freeAllDevices(devices);
    }
    if (!deviceName.empty()) {
        errorBuffer[0] = '\0';
        capture = pcap.openLive(deviceName.c_str(), snapLength, PROMISCUOUS, readTimeoutMs, errorBuffer);
        if (capture != nullptr) {
            droppedReported = 0;
            readEvent = pcap.getEvent != nullptr ? pcap.getEvent(capture) : nullptr;
            // The capture library's own kernel buffer (1 MB) holds fewer
            // full-size frames than a burst of answers may bring, besides
            // every other frame of the adapter, which it captures too. A
            // library without the call, or one refusing the size, keeps its
            // own: the capture works, only loses frames sooner.
            if (pcap.setBuffer != nullptr) {
                pcap.setBuffer(capture, static_cast<int>(platform::any::RECEIVE_QUEUE_BYTES));
            }
            return true;
        }
    } else {
        std::strncpy(errorBuffer, "The network interface not found.", sizeof(errorBuffer) - 1);
    }
    releasePacketCaptureLibrary();
    errorBuffer[sizeof(errorBuffer) - 1] = '\0';
    std::string text = "Connecting to the network adapter failed.";
    if (errorBuffer[0] != '\0') {
        text += ' ';
        text += errorBuffer;
    }
    setErrorDesc(text.c_str());
    return false;
}

uint64_t WindowsEthernetSocket::takeDroppedFrames() {
    const PacketCaptureEntryPoints& pcap = packetCaptureEntryPoints();
    PcapStatistics counts{};
    if (capture == nullptr || pcap.statistics == nullptr || pcap.statistics(capture, &counts) != 0) {
        return 0;
    }
    // Unsigned: a count that wrapped around still gives the frames since.
    const unsigned dropped = counts.dropped - droppedReported;
    droppedReported = counts.dropped;
    return dropped;
}

bool WindowsEthernetSocket::internalDisconnect() {
    closeCapture();
    return true;
}

bool WindowsEthernetSocket::setReceiveFilter(const platform::any::FramePattern& pattern) {
    if (capture == nullptr) {
        setPlatformError(platform::any::PLATFORM_NOT_CONNECTED);
        return false;
    }
    const PacketCaptureEntryPoints& pcap = packetCaptureEntryPoints();
    if (pcap.setFilter == nullptr || pcap.setNonblocking == nullptr) {
        clearError();
        return false;
    }
    const std::vector<platform::any::BpfInstruction> program = platform::any::compileFramePattern(pattern);
    if (program.empty()) {
        setPlatformError(INVALID_ARGUMENT);
        return false;
    }
    // A read time-out need not pass while no frame comes at all (libpcap's
    // on Linux, which wine's capture library uses, waits for one), and the
    // filter may keep every frame away for long: the socket reads without
    // blocking and waits out the time-out itself from now on.
    char errorBuffer[PCAP_ERROR_BUFFER_SIZE] = {};
    if (!polling && pcap.setNonblocking(capture, 1, errorBuffer) != 0) {
        errorBuffer[sizeof(errorBuffer) - 1] = '\0';
        setErrorDesc(errorBuffer[0] != '\0' ? errorBuffer : "Unknown packet capture library error.");
        return false;
    }
    polling = true;
    PcapProgram filter{static_cast<unsigned>(program.size()), program.data()};
    if (pcap.setFilter(capture, &filter) != 0) {
        setErrorDesc(captureErrorText(capture).c_str());
        return false;
    }
    // Frames captured before are no answers to a request yet to be sent;
    // the reader sets them aside. Its drop count starts afresh.
    takeDroppedFrames();
    return true;
}

bool WindowsEthernetSocket::readCapture(void* buffer, uint32_t size, uint32_t* received,
                                        const PcapPacketHeader** header, bool wait) {
    *received = 0;
    *header = nullptr;
    PcapPacketHeader* next = nullptr;
    const unsigned char* data = nullptr;
    const auto start = std::chrono::steady_clock::now();
    int result = packetCaptureEntryPoints().nextEx(capture, &next, &data);
    while (result == 0 && polling && wait && readTimeoutMs > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(readTimeoutMs)) {
        ::Sleep(1);
        result = packetCaptureEntryPoints().nextEx(capture, &next, &data);
    }
    if (result == 0) {
        return true; // the read time-out passed without a frame
    }
    if (result < 0) {
        setErrorDesc(captureErrorText(capture).c_str());
        return false;
    }
    if (next == nullptr || next->captured == 0 || data == nullptr) {
        setErrorDesc("Unexpected result from pcap_next_ex().");
        return false;
    }
    const uint32_t count = next->captured < size ? next->captured : size;
    std::memcpy(buffer, data, count);
    *received = count;
    *header = next;
    return true;
}

bool WindowsEthernetSocket::internalRead(void* buffer, uint32_t size, uint32_t* received) {
    const PcapPacketHeader* header = nullptr;
    return readCapture(buffer, size, received, &header, true);
}

bool WindowsEthernetSocket::internalReadQueued(void* buffer, uint32_t size, platform::any::QueuedRead* read) {
    const PcapPacketHeader* header = nullptr;
    if (!readCapture(buffer, size, &read->received, &header, false)) {
        return false;
    }
    if (header == nullptr) {
        return true;
    }
    read->taken = true;
    // The capture stamps each frame in seconds and microseconds since 1970,
    // but on a clock of its own (a driver's counter, set at its start, may
    // drift from the system's): only the differences of its times count.
    read->ownClock = false;
    if (header->microseconds >= 0 && header->microseconds < 1000000) {
        read->receivedAt = receivedAtWallTime(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(static_cast<unsigned long>(header->seconds)) +
                std::chrono::microseconds(header->microseconds))));
    }
    return true;
}

bool WindowsEthernetSocket::waitReadable(uint64_t timeoutUsec) {
    if (capture == nullptr || timeoutUsec == 0) {
        return true;
    }
    const uint64_t sliceUsec = 1000ULL * static_cast<uint64_t>(readTimeoutMs > 0 ? readTimeoutMs : WAIT_SLICE_MS);
    const uint64_t waitUsec = timeoutUsec < sliceUsec ? timeoutUsec : sliceUsec;
    if (readEvent != nullptr) {
        const DWORD waited = ::WaitForSingleObject(readEvent, static_cast<DWORD>((waitUsec + 999) / 1000));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_TIMEOUT) {
            return true;
        }
        readEvent = nullptr; // not an event to wait on after all: sleep instead
    }
    // Without an event, a capture whose reads return at once would have the
    // reader spin: a millisecond between empty reads costs a frame that
    // comes at most that much delay.
    ::Sleep(1);
    return true;
}

bool WindowsEthernetSocket::internalWrite(const void* frame, uint32_t length, uint32_t* sent) {
    *sent = 0;
    if (packetCaptureEntryPoints().sendPacket(capture, static_cast<const unsigned char*>(frame),
                                              static_cast<int>(length)) != 0) {
        setErrorDesc(captureErrorText(capture).c_str());
        return false;
    }
    *sent = length;
    return true;
}

} // namespace platform::windows
