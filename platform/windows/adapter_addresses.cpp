// The Windows adapter scan: GetAdaptersAddresses in place of getifaddrs and
// interface ioctls.
#include "platform/windows/adapter_addresses.hpp"
#include "platform/windows/wide_text.hpp"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace platform::windows {

namespace {

// The first try asks for 64 KiB; every retry after ERROR_BUFFER_OVERFLOW grows by at least
// BUFFER_GROWTH, so the loop below cannot repeat with the same size.
constexpr ULONG FIRST_BUFFER_SIZE = 65536;
constexpr ULONG BUFFER_GROWTH = 4096;
// Only these two bits of a filter choose the family; any other bits are ignored here.
constexpr uint32_t FAMILY_BITS = NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6;

// One text in UTF-8; a null or empty text gives "".
bool toText(const wchar_t* text, std::string& converted, HRESULT& result) {
    // Cleared first, so a failed or skipped conversion leaves the output empty.
    converted.clear();
    if (text == nullptr || text[0] == L'\0') {
        return true;
    }
    if (!toUtf8(text, std::wcslen(text), converted)) {
        // The system's last error from the conversion becomes the caller's result through
        // kvResultFromErrno.
        result = kvResultFromErrno(static_cast<int>(::GetLastError()));
        return false;
    }
    return true;
}

void applyAddress(const IP_ADAPTER_ADDRESSES& adapter, const IP_ADAPTER_UNICAST_ADDRESS& unicast,
                  _NETWORK_ADAPTER_INFO& record) {
    // Each address applies the adapter's state again, so the flag follows the adapter, not the
    // address.
    if (adapter.OperStatus == IfOperStatusUp) {
        record.flags |= NETWORK_ADAPTER_UP;
    } else {
        record.flags &= ~NETWORK_ADAPTER_UP;
    }
    const sockaddr* address = unicast.Address.lpSockaddr;
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        record.flags |= NETWORK_ADAPTER_IPV4;
        // A later IPv4 address of the same adapter overwrites an earlier one, so the record keeps
        // the last of each family.
        record.ipv4IfIndex = adapter.IfIndex;
        record.ipv4Address = ipv4->sin_addr.s_addr;
        record.ipv4Mask = prefixLengthToMask(unicast.OnLinkPrefixLength);
        if ((ntohl(ipv4->sin_addr.s_addr) >> 24) == 127) {
            record.flags |= NETWORK_ADAPTER_LOOPBACK;
        }
    } else {
        // The scan passes only AF_INET and AF_INET6 here, so anything not IPv4 is IPv6.
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        record.flags |= NETWORK_ADAPTER_IPV6;
        record.ipv6IfIndex = adapter.Ipv6IfIndex;
        std::memcpy(record.ipv6Address, &ipv6->sin6_addr, sizeof(record.ipv6Address));
    }
    // Copied from the first address only; lengths outside 1 to 8 are never copied.
    if (record.physAddrLength == 0 && adapter.PhysicalAddressLength >= 1 && adapter.PhysicalAddressLength <= 8) {
        record.physAddrLength = adapter.PhysicalAddressLength;
        std::memcpy(record.physAddr, adapter.PhysicalAddress, adapter.PhysicalAddressLength);
    }
}

} // namespace

ULONG adapterFamilyFor(uint32_t filter) {
    // Both bits or neither gives AF_UNSPEC, e.g. IPv4 together with IPv6 asks for every family.
    switch (filter & FAMILY_BITS) {
    case NETWORK_ADAPTER_IPV4:
        return AF_INET;
    case NETWORK_ADAPTER_IPV6:
        return AF_INET6;
    default:
        return AF_UNSPEC;
    }
}

uint32_t prefixLengthToMask(ULONG prefixLength) {
    if (prefixLength == 0 || prefixLength > 32) {
        return 0;
    }
    // For 24: 0xFFFFFFFF shifted by 8 is 0xFFFFFF00 in the low 32 bits, then put in network order.
    return htonl(static_cast<uint32_t>(0xFFFFFFFFull << (32 - prefixLength)));
}

std::string adapterDescription(const wchar_t* friendlyName, const wchar_t* description, HRESULT& result) {
    result = S_OK;
    std::string friendly;
    std::string detail;
    // The second text is not converted when the first fails; toText has already set result.
    if (!toText(friendlyName, friendly, result) || !toText(description, detail, result)) {
        return {};
    }
    std::string text = friendly.empty() ? std::string("Network interface") : friendly;
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

HRESULT scanAdapterAddresses(uint32_t filter, const std::function<HRESULT(AdapterEntry&)>& visit,
                             GetAdaptersAddressesFunction getAdapters) {
    try {
        ULONG size = FIRST_BUFFER_SIZE;
        std::unique_ptr<unsigned char[]> buffer;
        ULONG answer = ERROR_BUFFER_OVERFLOW;
        while (answer == ERROR_BUFFER_OVERFLOW) {
            // The previous, too small buffer is freed before the retry.
            buffer.reset(new unsigned char[size]);
            // In: the buffer's size; out: the size the system needs when it overflows.
            ULONG needed = size;
            answer = getAdapters(adapterFamilyFor(filter), GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_DNS_SERVER,
                                 nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &needed);
            // E.g. a 65536-byte buffer and 70000 needed gives 70000; if needed is not larger,
            // 69632.
            size = needed > size ? needed : size + BUFFER_GROWTH;
        }
        // No adapters at all is not a failure.
        if (answer == ERROR_NO_DATA) {
            return S_OK;
        }
        if (answer != NO_ERROR) {
            return kvResultFromErrno(static_cast<int>(answer));
        }
        for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
             adapter = adapter->Next) {
            // A fresh, zeroed record for each adapter, so nothing carries over from the previous
            // one.
            AdapterEntry entry;
            bool hasAddress = false;
            for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
                 unicast = unicast->Next) {
                const sockaddr* address = unicast->Address.lpSockaddr;
                if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
                    continue;
                }
                applyAddress(*adapter, *unicast, entry.info);
                hasAddress = true;
            }
            // Adapters with no IPv4 or IPv6 address never reach visit.
            if (!hasAddress) {
                continue;
            }
            entry.name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
            HRESULT converted = S_OK;
            entry.description = adapterDescription(adapter->FriendlyName, adapter->Description, converted);
            if (KV_FAILED(converted)) {
                return converted;
            }
            // The first failure from visit ends the scan and is returned unchanged.
            const HRESULT visited = visit(entry);
            if (KV_FAILED(visited)) {
                return visited;
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace platform::windows
