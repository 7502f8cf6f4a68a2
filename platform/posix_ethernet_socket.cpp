#include "platform/posix_ethernet_socket.hpp"

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/net_tstamp.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace platform::posix {

namespace {

constexpr uint64_t READ_WAIT_USEC = 1000;

// Asks for a receive queue of RECEIVE_QUEUE_BYTES. SO_RCVBUFFORCE may pass
// the system's limit (net.core.rmem_max) but needs CAP_NET_ADMIN; without
// it SO_RCVBUF gives as much as that limit allows (twice it, as the kernel
// counts). Neither is a reason to fail: a smaller queue still works, it
// only loses frames sooner.
void reserveReceiveQueue(any::Socket& raw) {
    const int bytes = static_cast<int>(any::RECEIVE_QUEUE_BYTES);
    if (raw.setOption(SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        raw.setOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
}

} // namespace

bool PosixEthernetSocket::internalConnect(const any::_ETHERNET_CONNECT_PARAMS& params) {
    if (std::strlen(params.adapterName) + 1 > IFNAMSIZ) {
        setPlatformError(EINVAL);
        return false;
    }
    // Built on the side and only taken over once every step succeeded.
    // Close-on-exec so a child process never inherits a raw socket.
    // Protocol 0 receives nothing until the bind names the EtherType and
    // the interface together: a socket made with the EtherType would queue
    // frames of every interface until then, and its bind would first have
    // to wait for the kernel to retire that catch-all hook.
    any::Socket raw;
    int error = raw.create(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);

    const int on = 1;
    if (error == 0) {
        error = raw.setOption(SOL_SOCKET, SO_DONTROUTE, &on, sizeof on);
    }
    if (error == 0) {
        reserveReceiveQueue(raw);
    }
    // The kernel's receive time of each frame, so that a reader can tell
    // frames that came before its deadline from later ones however late it
    // reads them. Not a reason to fail: without it a frame counts as
    // received when it is read.
    const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
    const bool stamped = error == 0 && raw.setOption(SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps) == 0;
    if (error == 0 && params.sendTimeout != nullptr) {
        error = raw.setOption(SOL_SOCKET, SO_SNDTIMEO, params.sendTimeout, sizeof(timeval));
    }
    if (error == 0 && params.receiveTimeout != nullptr) {
        error = raw.setOption(SOL_SOCKET, SO_RCVTIMEO, params.receiveTimeout, sizeof(timeval));
    }
    ifreq request{};
    std::strncpy(request.ifr_name, params.adapterName, IFNAMSIZ - 1);
    if (error == 0) {
        error = raw.control(SIOCGIFINDEX, &request);
    }
    if (error == 0) {
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = params.etherType;
        address.sll_ifindex = request.ifr_ifindex;
        error = raw.bindToAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (error == 0) {
        // Promiscuous reception belongs to this socket: the kernel drops it
        // when the socket closes, so the interface is never left promiscuous.
        packet_mreq membership{};
        membership.mr_ifindex = request.ifr_ifindex;
        membership.mr_type = PACKET_MR_PROMISC;
        error = raw.setOption(SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership);
    }
    if (error != 0) {
        setPlatformError(error);
        return false;
    }
    swap(raw);
    stampsAsked = stamped;
    stampsSeen = false;
    return true;
}

bool PosixEthernetSocket::internalDisconnect() {
    const int error = closeHandle();
    if (error != 0) {
        setPlatformError(error);
        return false;
    }
    return true;
}

bool PosixEthernetSocket::internalRead(void* buffer, uint32_t size, uint32_t* received) {
    *received = 0;
    // A wait that times out or fails means no frame, not a failed read.
    bool readable = false;
    if (checkReadabilityUsec(&readable, READ_WAIT_USEC) != 0 || !readable) {
        return true;
    }
    const int error = any::Socket::read(buffer, size, received, 0);
    if (error == 0 || error == EAGAIN || error == EINTR) {
        return true;
    }
    setPlatformError(error);
    return false;
}

bool PosixEthernetSocket::waitReadable(uint64_t timeoutUsec) {
    bool readable = false;
    return checkReadabilityUsec(&readable, timeoutUsec) != ETIME;
}

uint64_t PosixEthernetSocket::takeDroppedFrames() {
    // The kernel resets the counts with each query.
    tpacket_stats counts{};
    uint32_t length = sizeof counts;
    if (getOption(SOL_PACKET, PACKET_STATISTICS, &counts, &length) != 0) {
        return 0;
    }
    return counts.tp_drops;
}

bool PosixEthernetSocket::stopQueueing(uint64_t* dropped) {
    *dropped = 0;
    // A filter decides before a frame takes room in the queue, so a frame it
    // refuses is never counted as dropped either.
    if (attachFilter(any::rejectingProgram()) != 0) {
        return false;
    }
    *dropped = takeDroppedFrames();
    return true;
}

int PosixEthernetSocket::attachFilter(const std::vector<any::BpfInstruction>& program) {
    static_assert(sizeof(sock_filter) == sizeof(any::BpfInstruction), "a classic BPF instruction");
    sock_fprog attached{};
    attached.len = static_cast<unsigned short>(program.size());
    attached.filter = reinterpret_cast<sock_filter*>(const_cast<any::BpfInstruction*>(program.data()));
    return setOption(SOL_SOCKET, SO_ATTACH_FILTER, &attached, sizeof attached);
}

bool PosixEthernetSocket::setReceiveFilter(const any::FramePattern& pattern) {
    const std::vector<any::BpfInstruction> program = any::compileFramePattern(pattern);
    if (program.empty()) {
        setPlatformError(EINVAL);
        return false;
    }
    // A filter applies to frames yet to come. Letting nothing in first and
    // then reading the queue empty takes away the frames of before, and
    // ends, however busy the adapter.
    int error = attachFilter(any::rejectingProgram());
    uint8_t byte = 0;
    while (error == 0 && any::Socket::read(&byte, 1, nullptr, MSG_DONTWAIT) == 0) {
    }
    if (error == 0) {
        error = attachFilter(program);
    }
    if (error != 0) {
        setPlatformError(error);
        return false;
    }
    takeDroppedFrames();
    return true;
}

namespace {

// What the control messages of a message hold of its software receive
// time. The kernel gives all of it or, for a frame that came before it began
// stamping, no message at all. A time cut short, or out of range (which the
// conversion to the steady clock could not even hold), is unusable.
struct SoftwareReceiveTime {
    bool present = false;
    std::optional<timespec> usable;
};

SoftwareReceiveTime softwareReceiveTime(msghdr& message) {
    SoftwareReceiveTime time;
    if ((message.msg_flags & MSG_CTRUNC) != 0) {
        time.present = true; // whatever was cut off
        return time;
    }
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_TIMESTAMPING) {
            continue;
        }
        time.present = true;
        if (item->cmsg_len < CMSG_LEN(sizeof(scm_timestamping))) {
            return time;
        }
        scm_timestamping stamps{};
        std::memcpy(&stamps, CMSG_DATA(item), sizeof stamps);
        const timespec& software = stamps.ts[0];
        // Up to the year 2242: seconds beyond would not fit the nanoseconds
        // of the clocks.
        constexpr long long MAX_SECONDS = 1LL << 33;
        if (software.tv_nsec >= 0 && software.tv_nsec < 1000000000 && software.tv_sec >= 0 &&
            software.tv_sec < MAX_SECONDS && (software.tv_sec != 0 || software.tv_nsec != 0)) {
            time.usable = software;
        }
        return time;
    }
    return time;
}

} // namespace

bool PosixEthernetSocket::internalReadQueued(void* buffer, uint32_t size, any::QueuedRead* read) {
    iovec part{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t count = ::recvmsg(getHandle(), &message, MSG_DONTWAIT);
    if (count < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            return true; // nothing queued
        }
        setPlatformError(error != 0 ? error : -1);
        return false;
    }
    read->taken = true;
    read->received = static_cast<uint32_t>(count);
    read->ownClock = true;
    const SoftwareReceiveTime software = softwareReceiveTime(message);
    if (software.usable) {
        stampsSeen = true;
        read->receivedAt = receivedAtWallTime(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(software.usable->tv_sec) + std::chrono::nanoseconds(software.usable->tv_nsec))));
    } else {
        // Frames queue in the order they come: one without any time, before
        // the first with one, came before the kernel began stamping.
        read->beforeStamping = !software.present && stampsAsked && !stampsSeen;
    }
    return true;
}

bool PosixEthernetSocket::internalWrite(const void* frame, uint32_t length, uint32_t* sent) {
    const int error = any::Socket::write(frame, length, sent, 0);
    if (error != 0) {
        setPlatformError(error);
        return false;
    }
    return true;
}

} // namespace platform::posix
