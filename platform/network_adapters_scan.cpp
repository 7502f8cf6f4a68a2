// POSIX body of the adapter scan that fills an enumerator (getifaddrs and
// interface ioctls); the service objects, the filter and the cache are those
// of network_adapters_impl. The Windows build brings its own in
// platform/windows/.
#include "platform/network_adapters_impl.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/socket.hpp"

namespace {

// A socket for the interface ioctls of one scan, opened on first use and
// closed when the scan ends.
class IfReq {
public:
    // Runs command for the interface; false when the socket cannot be opened
    // (the next call tries again) or the ioctl fails.
    bool query(unsigned long command, const char* interfaceName) {
        // Close-on-exec: a process started meanwhile must not inherit it.
        if (!socket.isOpen() && socket.create(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) != 0) {
            return false;
        }
        std::memset(&request, 0, sizeof(request));
        std::strncpy(request.ifr_name, interfaceName, IFNAMSIZ - 1);
        return socket.control(command, &request) == 0;
    }

    const ifreq& result() const { return request; }

private:
    platform::any::Socket socket;
    ifreq request{};
};

const char* kindText(const char* interfaceName, uint32_t flags) {
    if ((flags & NETWORK_ADAPTER_LOOPBACK) != 0) {
        return "Loopback interface";
    }
    if (std::strlen(interfaceName) > 1 && std::strncmp(interfaceName, "en", 2) == 0) {
        return "Ethernet interface";
    }
    if (std::strlen(interfaceName) > 1 && std::strncmp(interfaceName, "wl", 2) == 0) {
        return "Wireless interface";
    }
    return "Network interface";
}

} // namespace

HRESULT IEnumNetworkAdaptersImpl::enumerateNetworkAdapters(const char* name, size_t nameLength, uint32_t filter) {
    IfReq interfaceRequest;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return kvResultFromErrno(errno);
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> listOwner(list, freeifaddrs);
    try {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_name == nullptr) {
                continue;
            }
            const int family = entry->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) {
                continue;
            }

            _NETWORK_ADAPTER_INFO* existing = findOwned(entry->ifa_name);
            _NETWORK_ADAPTER_INFO fresh{};
            _NETWORK_ADAPTER_INFO& record = existing != nullptr ? *existing : fresh;

            // The last entry of an interface decides whether it counts as up.
            if ((entry->ifa_flags & IFF_UP) != 0) {
                record.flags |= NETWORK_ADAPTER_UP;
            } else {
                record.flags &= ~NETWORK_ADAPTER_UP;
            }

            bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            if (family == AF_INET6) {
                record.flags |= NETWORK_ADAPTER_IPV6;
                if (interfaceRequest.query(SIOCGIFINDEX, entry->ifa_name)) {
                    record.ipv6IfIndex = static_cast<uint32_t>(interfaceRequest.result().ifr_ifindex);
                }
                const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                std::memcpy(record.ipv6Address, &address->sin6_addr, sizeof(record.ipv6Address));
            } else {
                record.flags |= NETWORK_ADAPTER_IPV4;
                if (interfaceRequest.query(SIOCGIFINDEX, entry->ifa_name)) {
                    record.ipv4IfIndex = static_cast<uint32_t>(interfaceRequest.result().ifr_ifindex);
                }
                const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
                record.ipv4Address = address->sin_addr.s_addr;
                record.ipv4Mask = mask->sin_addr.s_addr;
                // Linux only configures prefix masks; should one ever not be
                // contiguous, the adapter is still listed with the mask as
                // the system reports it rather than failing the whole scan.
                loopback = loopback || (ntohl(record.ipv4Address) >> 24) == 127;
            }
            if (loopback) {
                record.flags |= NETWORK_ADAPTER_LOOPBACK;
            }

            if (record.physAddrLength == 0 && interfaceRequest.query(SIOCGIFHWADDR, entry->ifa_name)) {
                std::memcpy(record.physAddr, interfaceRequest.result().ifr_hwaddr.sa_data, 6);
                record.physAddrLength = 6;
            }

            if (existing != nullptr ||
                !isTaken(entry->ifa_name, record.flags, name, nameLength, filter)) {
                continue;
            }
            record.name = intern(entry->ifa_name);
            const std::string description =
                std::string(entry->ifa_name) + " (" + kindText(entry->ifa_name, record.flags) + ")";
            record.description = intern(description.c_str());
            storage.push_back(record);
            pointRecordsAtStorage();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
