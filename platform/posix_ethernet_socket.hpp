#pragma once

#include "platform/ethernet_socket.hpp"
#include "platform/socket.hpp"

namespace platform::posix {

// A raw Ethernet socket on Linux: an AF_PACKET socket bound to one
// interface and one EtherType. Platform errors are errno values.
class PosixEthernetSocket : public any::EthernetSocket, private any::Socket {
public:
    PosixEthernetSocket() = default;

    bool isConnected() const override { return isOpen(); }
    // A readiness wait of the given length on the descriptor.
    bool waitReadable(uint64_t timeoutUsec) override;
    // The packet socket's drop count (frames that found the queue full).
    uint64_t takeDroppedFrames() override;
    // A socket filter (the pattern as a classic BPF program). While it is
    // put in place nothing enters the queue, and what was queued is read
    // away.
    bool setReceiveFilter(const any::FramePattern& pattern) override;
    // A socket filter that lets no frame in, and the drop count then.
    bool stopQueueing(uint64_t* dropped) override;

protected:
    // Errors: 22 for a name longer than 15 characters, else the errno of the
    // failing step (socket, options, interface index, bind, membership).
    // Asks for a receive queue of RECEIVE_QUEUE_BYTES; getting less is no
    // failure.
    bool internalConnect(const any::_ETHERNET_CONNECT_PARAMS& params) override;
    bool internalDisconnect() override;
    // Waits at most 1 ms for a frame; none is a success with 0 bytes.
    bool internalRead(void* buffer, uint32_t size, uint32_t* received) override;
    bool internalWrite(const void* frame, uint32_t length, uint32_t* sent) override;
    // The kernel's receive time of each frame (SO_TIMESTAMPING, asked for at
    // connecting) comes with it, where the kernel gave a whole one.
    bool internalReadQueued(void* buffer, uint32_t size, any::QueuedRead* read) override;

private:
    // Attaches a classic BPF program; an error number, 0 on success.
    int attachFilter(const std::vector<any::BpfInstruction>& program);

    // Whether the kernel agreed to give receive times, and whether a frame
    // has come with one since.
    bool stampsAsked = false;
    bool stampsSeen = false;
};

} // namespace platform::posix
