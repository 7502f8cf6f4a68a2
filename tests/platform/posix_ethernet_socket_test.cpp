// The Linux raw Ethernet socket at the moment between its creation and its
// bind, reached through hooks around socket() and bind().
#include <gtest/gtest.h>

#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "fixtures/namespace_test.hpp"
#include "fixtures/socket_call_hooks.hpp"
#include "platform/ethernet_api_srv.hpp"

namespace {

using platform::any::_ETHERNET_CONNECT_PARAMS;
using platform::any::EthernetSocket;

constexpr uint16_t TEST_ETHER_TYPE = 0xB588; // 88 B5, local experimental, in network order

// Sends one frame of the test EtherType out of the loopback interface of
// the current (test-made) namespace, which hands it back to every packet
// socket there that listens for the EtherType on any interface; returns
// once a witness socket bound to loopback has it.
bool loopFrameBack() {
    const int loopback = static_cast<int>(if_nametoindex("lo"));
    const int witness = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    const int sender = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = TEST_ETHER_TYPE;
    address.sll_ifindex = loopback;
    address.sll_halen = 6;
    bool seen = false;
    if (loopback != 0 && witness >= 0 && sender >= 0 &&
        bind(witness, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        uint8_t frame[60] = {};
        std::memcpy(frame + 12, &TEST_ETHER_TYPE, 2);
        if (sendto(sender, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
            static_cast<ssize_t>(sizeof frame)) {
            pollfd wait{witness, POLLIN, 0};
            seen = poll(&wait, 1, 1000) == 1;
        }
    }
    for (int fd : {witness, sender}) {
        if (fd >= 0) close(fd);
    }
    return seen;
}

using RawSocketOnVeth = kvtest::NamespaceTest;

TEST_F(RawSocketOnVeth, FramesOfOtherInterfacesBeforeTheBindNeverArrive) {
    int looped = 0;
    kvtest::ScopedSocketCallHooks hooks({nullptr, [&](int, const sockaddr* address, socklen_t) {
                                             if (address->sa_family == AF_PACKET && loopFrameBack()) {
                                                 ++looped;
                                             }
                                         },
                                         nullptr, nullptr, nullptr});
    _ETHERNET_CONNECT_PARAMS params{};
    params.size = 56;
    params.adapterName = pair->hostInterface.c_str();
    params.etherType = TEST_ETHER_TYPE;
    EthernetSocket* handle = nullptr;
    ASSERT_EQ(ethernetConnect(&handle, &params), S_OK);
    ASSERT_EQ(looped, 1);

    uint8_t buffer[256];
    uint32_t count = 0;
    for (int i = 0; i < 20 && count == 0; ++i) {
        EXPECT_EQ(ethernetRead(handle, buffer, sizeof buffer, &count), S_OK);
    }
    EXPECT_EQ(count, 0u) << "a frame of the loopback interface reached a socket bound to " << pair->hostInterface;
    ethernetDisconnect(handle);
    delete handle;
}

} // namespace
