#include "platform/posix_ethernet_socket.hpp"

#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::posix {

namespace {

constexpr int READ_WAIT_MS = 1;

int lastErrorOrFail() { return errno != 0 ? errno : -1; }

} // namespace

PosixEthernetSocket::~PosixEthernetSocket() {
    if (descriptor != -1) {
        close(descriptor);
    }
}

bool PosixEthernetSocket::internalConnect(const any::_ETHERNET_CONNECT_PARAMS& params) {
    if (std::strlen(params.adapterName) + 1 > IFNAMSIZ) {
        setPlatformError(EINVAL);
        return false;
    }
    // Close-on-exec so a child process never inherits a raw socket.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, params.etherType);
    if (fd < 0) {
        setPlatformError(lastErrorOrFail());
        return false;
    }
    auto fail = [&] {
        const int error = lastErrorOrFail();
        close(fd);
        setPlatformError(error);
        return false;
    };

    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_DONTROUTE, &on, sizeof on) != 0) {
        return fail();
    }
    if (params.sendTimeout != nullptr &&
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, params.sendTimeout, sizeof(timeval)) != 0) {
        return fail();
    }
    if (params.receiveTimeout != nullptr &&
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, params.receiveTimeout, sizeof(timeval)) != 0) {
        return fail();
    }

    ifreq request{};
    std::strncpy(request.ifr_name, params.adapterName, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
        return fail();
    }

    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = params.etherType;
    address.sll_ifindex = request.ifr_ifindex;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail();
    }

    // Promiscuous reception belongs to this socket: the kernel drops it when
    // the socket closes, so the interface is never left promiscuous.
    packet_mreq membership{};
    membership.mr_ifindex = request.ifr_ifindex;
    membership.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        return fail();
    }

    descriptor = fd;
    return true;
}

bool PosixEthernetSocket::internalDisconnect() {
    const int fd = descriptor;
    descriptor = -1;
    if (close(fd) != 0) {
        setPlatformError(lastErrorOrFail());
        return false;
    }
    return true;
}

bool PosixEthernetSocket::internalRead(void* buffer, uint32_t size, uint32_t* received) {
    *received = 0;
    // poll, unlike a select descriptor set, works for any descriptor number.
    pollfd wait{descriptor, POLLIN, 0};
    if (poll(&wait, 1, READ_WAIT_MS) <= 0 || (wait.revents & POLLIN) == 0) {
        return true;
    }
    const ssize_t n = recv(descriptor, buffer, size, 0);
    if (n >= 0) {
        *received = static_cast<uint32_t>(n);
        return true;
    }
    if (errno == EAGAIN || errno == EINTR) {
        return true;
    }
    setPlatformError(lastErrorOrFail());
    return false;
}

bool PosixEthernetSocket::internalWrite(const void* frame, uint32_t length, uint32_t* sent) {
    const ssize_t n = send(descriptor, frame, length, 0);
    if (n < 0) {
        setPlatformError(lastErrorOrFail());
        return false;
    }
    *sent = static_cast<uint32_t>(n);
    return true;
}

} // namespace platform::posix
