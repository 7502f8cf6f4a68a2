#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvora/platform/unknown.hpp"

// One network adapter as plug-ins see it. The texts belong to the enumerator
// that built the record: a copy stays valid only while that enumerator lives.
struct _NETWORK_ADAPTER_INFO {
    uint32_t ipv4IfIndex;     // interface index learned from an IPv4 entry, 0 when none
    uint32_t ipv6IfIndex;     // interface index learned from an IPv6 entry, 0 when none
    const char* name;         // interface name; the prefix looked for on input to GetNetworkAdapterInfo
    const char* description;  // display text: the name, " (", a kind text and ")"
    uint32_t flags;           // NETWORK_ADAPTER_* bits; the filter on input to GetNetworkAdapterInfo
    uint32_t physAddrLength;  // valid bytes in physAddr, 0 when none
    uint8_t physAddr[8];      // hardware address
    uint32_t ipv4Address;     // network byte order
    uint32_t ipv4Mask;        // network byte order
    uint8_t ipv6Address[16];  // as on the wire
};

#if KV_CHECK_LAYOUT
static_assert(sizeof(_NETWORK_ADAPTER_INFO) == 64, "the adapter record crosses to plug-ins");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, ipv4IfIndex) == 0, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, ipv6IfIndex) == 4, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, name) == 8, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, description) == 16, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, flags) == 24, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, physAddrLength) == 28, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, physAddr) == 32, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, ipv4Address) == 40, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, ipv4Mask) == 44, "adapter record layout");
static_assert(offsetof(_NETWORK_ADAPTER_INFO, ipv6Address) == 48, "adapter record layout");
#endif

// Flag bits of a record, and of a filter: in a filter, UP keeps only adapters
// that are up, LOOPBACK allows loopback adapters (left out without it), IPV4
// and IPV6 keep adapters with at least one of the families asked for. A
// filter with a bit above 0xF is invalid.
inline constexpr uint32_t NETWORK_ADAPTER_UP = 1;
inline constexpr uint32_t NETWORK_ADAPTER_LOOPBACK = 2;
inline constexpr uint32_t NETWORK_ADAPTER_IPV4 = 4;
inline constexpr uint32_t NETWORK_ADAPTER_IPV6 = 8;

// A list of adapter records with a cursor.
class IEnumNetworkAdapters : public IUnknown {
public:
    // Slot 3. Copies up to count records from the cursor on into out (room for
    // count; all count slots are zeroed first) and advances the cursor.
    // fetched (optional) receives the number copied. S_OK when count were
    // copied, S_FALSE when fewer; E_POINTER for a null out.
    virtual HRESULT Next(uint32_t count, _NETWORK_ADAPTER_INFO* out, uint32_t* fetched) = 0;
    // Slot 4. Advances the cursor by n: S_OK, or S_FALSE (cursor at the end)
    // when fewer than n records are left.
    virtual HRESULT Skip(uint32_t n) = 0;
    // Slot 5. Cursor back to the first record. S_OK.
    virtual HRESULT Reset() = 0;
    // Slot 6. A new enumerator over the same records, cursor at the first.
    // E_POINTER for a null out, E_OUTOFMEMORY; out null on failure.
    virtual HRESULT Clone(IEnumNetworkAdapters** out) = 0;

protected:
    ~IEnumNetworkAdapters() = default;
};

// The network-adapter service, created through KvGetClassObject for
// IID_INetworkAdapters.
class INetworkAdapters : public IUnknown {
public:
    // Slot 3. -1 when enumerations share one cached scan of all adapters (the
    // default), 0 when each scans. E_POINTER for a null out.
    virtual HRESULT get_UseCacheAllowed(short* out) = 0;
    // Slot 4. -1 or 0; anything else is E_INVALIDARG.
    virtual HRESULT put_UseCacheAllowed(short value) = 0;
    // Slot 5. The adapters the filter takes. E_POINTER for a null out,
    // E_INVALIDARG for a filter bit above 0xF, E_OUTOFMEMORY, or
    // 0x80070000|errno when the system's list fails; out null on failure.
    virtual HRESULT Enum(IEnumNetworkAdapters** out, uint32_t flags) = 0;
    // Slot 6. Looks up the first adapter whose name begins with info->name
    // and that info->flags takes, and fills *info with it: S_OK, or S_FALSE
    // with all 64 bytes zero when none matches. E_POINTER for a null info,
    // E_INVALIDARG for a null or empty name, failures as Enum.
    virtual HRESULT GetNetworkAdapterInfo(_NETWORK_ADAPTER_INFO* info) = 0;
    // Slot 7. S_OK when the first adapter whose name begins with name (and
    // that flags without the UP bit takes) is up; S_FALSE when it is down or
    // none matches. E_INVALIDARG for a null or empty name, failures as Enum.
    virtual HRESULT IsNetworkAdapterUp(const char* name, uint32_t flags) = 0;

protected:
    ~INetworkAdapters() = default;
};
