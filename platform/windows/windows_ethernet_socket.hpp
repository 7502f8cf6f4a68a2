#pragma once

#include "platform/ethernet_socket.hpp"
#include "platform/windows/packet_capture_library.hpp"

namespace platform::windows {

// A raw Ethernet socket on one capture device of the packet-capture library.
// While connected it holds a reference to the library, so the entry points
// it calls stay valid. Its failures carry a text (platform error 0), except
// an invalid capture length (87).
class WindowsEthernetSocket : public platform::any::EthernetSocket {
public:
    WindowsEthernetSocket() = default;
    // Closes a capture still open and gives its library reference back.
    ~WindowsEthernetSocket() override;

    bool isConnected() const override { return capture != nullptr; }
    // Waits on the capture's event (pcap_getevent) where it has one, a read
    // time-out at a time, since a capture may signal only once enough bytes
    // are in; else sleeps a little. Always true: only a read tells whether
    // a frame is there.
    bool waitReadable(uint64_t timeoutUsec) override;
    // The capture's drop count (frames that found the kernel buffer full),
    // where the library counts; 0 otherwise.
    uint64_t takeDroppedFrames() override;
    // The capture's filter (the pattern as a classic BPF program), where the
    // library offers one (pcap_setfilter) and reads without blocking
    // (pcap_setnonblock); false with no error where not. With the filter in
    // place the socket waits out the read time-out itself.
    bool setReceiveFilter(const platform::any::FramePattern& pattern) override;

protected:
    // Opens the first capture device whose name contains adapterName, with
    // a kernel buffer of RECEIVE_QUEUE_BYTES where the library can set it.
    bool internalConnect(const platform::any::_ETHERNET_CONNECT_PARAMS& params) override;
    bool internalDisconnect() override;
    // One frame, cut to size; 0 bytes when the read time-out passed.
    bool internalRead(void* buffer, uint32_t size, uint32_t* received) override;
    bool internalWrite(const void* frame, uint32_t length, uint32_t* sent) override;
    // A frame the capture holds, with the time in its capture header (on the
    // capture's own clock, which need not be the system's); none when the
    // read time-out passes first.
    bool internalReadQueued(void* buffer, uint32_t size, platform::any::QueuedRead* read) override;

private:
    void closeCapture();
    // One frame into buffer; *header is null when none came: within the
    // read time-out when `wait`, else none was there.
    bool readCapture(void* buffer, uint32_t size, uint32_t* received, const PcapPacketHeader** header, bool wait);

    PcapHandle* capture = nullptr;
    // The capture's read time-out in milliseconds (0 or less: none, so a
    // socket that polls does not wait).
    int readTimeoutMs = -1;
    // Whether the capture reads without blocking: the socket then waits out
    // the read time-out itself.
    bool polling = false;
    // The capture library counts drops from the open on; what was reported.
    unsigned droppedReported = 0;
    // The capture's event, owned by the capture; null where it has none.
    HANDLE readEvent = nullptr;
};

} // namespace platform::windows
