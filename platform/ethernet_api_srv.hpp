#pragma once

// The Ethernet C functions. A handle is a pointer to an EthernetSocket.
// After a failure of connect, disconnect, read or write, the thread's last
// error (errno, or the Windows last error) holds the same result code, so
// ethernetGetLastErrorDesc with a null handle describes it.

#include <cstddef>
#include <cstdint>

#include "kelvora/core/export.hpp"
#include "kelvora/platform/result_codes.hpp"
#include "platform/ethernet_socket.hpp"

extern "C" {

// Linux: S_OK when the calling thread may use raw Ethernet (CAP_NET_RAW
// effective, or the capabilities cannot be queried), else E_ACCESSDENIED.
// Windows: a reference to the packet-capture library, loading it first
// (0x800703EB, 0x8007007E).
KV_API HRESULT referenceEthernetAPI();
// Counterpart of referenceEthernetAPI: S_OK; does nothing on Linux, gives
// the reference back on Windows (0x80070001 without one).
KV_API HRESULT dereferenceEthernetAPI();

// Creates a handle and connects it. E_POINTER for a null handle pointer,
// E_INVALIDARG for a bad record, E_OUTOFMEMORY (last error ENOMEM, Windows
// 8), 0x80070000|error (E_FAIL without one) when connecting fails; *handle
// is null on failure, and the last error holds the result code unless said
// otherwise.
KV_API HRESULT ethernetConnect(platform::any::EthernetSocket** handle,
                               const platform::any::_ETHERNET_CONNECT_PARAMS* params);
// Closes the handle's socket; the handle stays allocated. E_HANDLE for null
// (last error EBADF, Windows 6), 0x80070000|error (0x80070009 when not
// connected; Windows 0x80070006).
KV_API HRESULT ethernetDisconnect(platform::any::EthernetSocket* handle);
// At most one frame. E_HANDLE for null, 0x80070000|error on failure.
KV_API HRESULT ethernetRead(platform::any::EthernetSocket* handle, void* buffer, uint32_t size, uint32_t* received);
// One frame. E_HANDLE for null, 0x80070000|error on failure.
KV_API HRESULT ethernetWrite(platform::any::EthernetSocket* handle, const void* frame, uint32_t length,
                             uint32_t* sent);
// The handle's error text, or the text of the last error for a null handle, into
// buffer. E_INVALIDARG when exactly one of (buffer null, length 0) holds;
// STRSAFE_E_INSUFFICIENT_BUFFER when the text does not fit (needed gets
// text length + 1); E_OUTOFMEMORY.
KV_API HRESULT ethernetGetLastErrorDesc(platform::any::EthernetSocket* handle, char* buffer, size_t length,
                                        size_t* needed);

} // extern "C"

// The system's raw Ethernet socket, not connected; null without memory.
// Each system's body is in ethernet_api_platform.cpp.
platform::any::EthernetSocket* newPlatformEthernetSocket();
