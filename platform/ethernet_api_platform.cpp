// POSIX bodies of what the Ethernet API leaves to each system; the Windows
// build brings its own in platform/windows/.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "platform/ethernet_api_srv.hpp"
#include "platform/posix_ethernet_socket.hpp"

namespace {

// CAP_NET_RAW (bit 13) alone: promiscuous reception is the socket's own
// packet membership, which needs no CAP_NET_ADMIN.
constexpr uint32_t RAW_ETHERNET_CAPABILITIES = 1U << CAP_NET_RAW;

} // namespace

HRESULT referenceEthernetAPI() {
    // Capabilities belong to threads: pid 0 reads those of the calling
    // thread, which is the one that will open the socket.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return S_OK;
    }
    return (data[0].effective & RAW_ETHERNET_CAPABILITIES) == RAW_ETHERNET_CAPABILITIES ? S_OK : E_ACCESSDENIED;
}

HRESULT dereferenceEthernetAPI() { return S_OK; }

platform::any::EthernetSocket* newPlatformEthernetSocket() {
    return new (std::nothrow) platform::posix::PosixEthernetSocket();
}
