#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kelvora/platform/network_adapters.hpp"

namespace platform::windows {

typedef ULONG(WINAPI* GetAdaptersAddressesFunction)(ULONG family, ULONG flags, void* reserved,
                                                     IP_ADAPTER_ADDRESSES* addresses, ULONG* size);

// One adapter as the Windows scan sees it: the record built from all its
// unicast addresses (texts not yet set), its identifier text (AdapterName)
// and its description text.
struct AdapterEntry {
    _NETWORK_ADAPTER_INFO info{};
    std::string name;
    std::string description;
};

// The address family asked of the system: AF_INET when the filter's family
// bits are exactly IPv4, AF_INET6 when exactly IPv6, else AF_UNSPEC.
ULONG adapterFamilyFor(uint32_t filter);

// The IPv4 netmask of an on-link prefix length, in network order; 0 for 0
// and, since no mask can have more than 32 bits, for anything above 32.
uint32_t prefixLengthToMask(ULONG prefixLength);

// "friendly (description)", "friendly", "Network interface (description)" or
// "Network interface", the texts converted to UTF-8. result: S_OK;
// 0x80070000|GetLastError when the system fails a text's conversion
// (E_INVALIDARG when it comes out other than measured).
std::string adapterDescription(const wchar_t* friendlyName, const wchar_t* description, HRESULT& result);

// Lists the system's adapters that the filter's family asks for (all with
// filter 0) in the system's order and hands each adapter with an IPv4 or
// IPv6 unicast address to visit, complete; visit's failure ends the scan.
// S_OK (also when there are none); E_OUTOFMEMORY; 0x80070000 combined with
// the system's error; a description's conversion failure.
HRESULT scanAdapterAddresses(uint32_t filter, const std::function<HRESULT(AdapterEntry&)>& visit,
                             GetAdaptersAddressesFunction getAdapters = ::GetAdaptersAddresses);

// Lets tests feed the enumerators' scans from a stand-in for
// GetAdaptersAddresses (null: the system's again); wine lists the host's
// adapters, which a test cannot shape.
void setAdapterAddressesSourceForTesting(GetAdaptersAddressesFunction source);

} // namespace platform::windows
