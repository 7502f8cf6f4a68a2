#pragma once

// What plug-ins and the core see of raw Ethernet: the connect record and the
// IEthernetSocket service interface. Header-only; shared with other binaries.

#if !defined(_WIN32)
#include <sys/time.h>
#endif

#include <cstddef>
#include <cstdint>

#include "kelvora/core/export.hpp"
#include "kelvora/platform/unknown.hpp"

namespace platform::any {

// Receives each frame read (before the reader reports it); may shorten it
// through length, and a length of 0 drops it.
typedef void (*EthernetReadCallback)(void* context, void* frame, uint32_t* length);

#if !defined(_WIN32)

// The connect record of a raw Ethernet socket (Linux layout).
struct _ETHERNET_CONNECT_PARAMS {
    uint32_t size;               // size of the record as the caller knows it; 56 or more
    const char* adapterName;     // interface name: not empty, at most 15 characters
    void* readContext;           // passed back to readCallback
    EthernetReadCallback readCallback; // may be null
    uint16_t etherType;          // network byte order (0x8892 is held as the bytes 88 92)
    const timeval* sendTimeout;    // optional
    const timeval* receiveTimeout; // optional
};

#if KV_CHECK_LAYOUT
static_assert(sizeof(_ETHERNET_CONNECT_PARAMS) == 56, "the connect record crosses to plug-ins");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, adapterName) == 8, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, readContext) == 16, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, readCallback) == 24, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, etherType) == 32, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, sendTimeout) == 40, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, receiveTimeout) == 48, "connect record layout");
#endif

constexpr uint32_t ETHERNET_CONNECT_PARAMS_SIZE = 56;

#else

// The connect record of a raw Ethernet socket (Windows layout). Frames go
// through a packet-capture library, which has no EtherType filter: every
// frame the adapter sees reaches the read callback.
struct _ETHERNET_CONNECT_PARAMS {
    uint32_t size;               // size of the record as the caller knows it; 48 or more
    const char* adapterName;     // not empty; must occur in the capture device's name
    void* readContext;           // passed back to readCallback
    EthernetReadCallback readCallback; // may be null
    const int* snapLength;       // capture length (optional: 65536); below 1 is refused
    const int* readTimeoutMs;    // capture read time-out in ms (optional: -1)
};

#if KV_CHECK_LAYOUT
static_assert(sizeof(_ETHERNET_CONNECT_PARAMS) == 48, "the connect record crosses to plug-ins");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, adapterName) == 8, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, readContext) == 16, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, readCallback) == 24, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, snapLength) == 32, "connect record layout");
static_assert(offsetof(_ETHERNET_CONNECT_PARAMS, readTimeoutMs) == 40, "connect record layout");
#endif

constexpr uint32_t ETHERNET_CONNECT_PARAMS_SIZE = 48;

#endif

} // namespace platform::any

// A raw Ethernet socket, created through KvGetClassObject for
// IID_IEthernetSocket (E_ACCESSDENIED when the calling thread lacks
// CAP_NET_RAW).
// It connects once and is closed when its last reference is released.
class IEthernetSocket : public IFunctionBinder {
public:
    // Slot 4. -1 while a socket handle is held, else 0. E_POINTER for null.
    virtual HRESULT get_Connected(short* connected) = 0;
    // Slot 5. The last error's text into buffer (see ethernetGetLastErrorDesc).
    virtual HRESULT GetLastErrorDesc(char* buffer, uint64_t length, uint64_t* needed) = 0;
    // Slot 6. Opens the socket: E_ILLEGAL_METHOD_CALL while one is held,
    // else as ethernetConnect.
    virtual HRESULT Connect(const platform::any::_ETHERNET_CONNECT_PARAMS* params) = 0;
    // Slots 7 to 9. As ethernetDisconnect, ethernetRead, ethernetWrite;
    // E_HANDLE when never connected.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* received) = 0;
    virtual HRESULT Write(const void* frame, uint32_t length, uint32_t* sent) = 0;

protected:
    ~IEthernetSocket() = default;
};
