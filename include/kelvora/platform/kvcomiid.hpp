#pragma once

#include "kelvora/core/export.hpp"
#include "kelvora/platform/guid.hpp"

namespace kvcom {

// The library's own identifiers: a common prefix, then 0xC0, an ASCII tag of
// up to six characters filled with zero bytes, and 0x46. Header-only so that
// plug-ins which cannot import the identifiers (Windows) build the same bytes.
constexpr _GUID makeKelvoraIid(const char* tag) {
    _GUID iid{0x566C7172, 0x6B76, 0x6372, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    for (int i = 0; i < 6 && tag[i] != '\0'; ++i) {
        iid.Data4[1 + i] = static_cast<uint8_t>(tag[i]);
    }
    return iid;
}

inline constexpr _GUID IID_IUNKNOWN_VALUE{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

} // namespace kvcom

// The identifiers, exported as data by the Linux build.
extern "C" {
KV_API extern const _GUID IID_IUnknown;
KV_API extern const _GUID IID_IFunctionBinder;        // tag "fnbifd"
KV_API extern const _GUID IID_IMicrosecondTimers;     // tag "ustm"
KV_API extern const _GUID IID_IPosixMicrosecondTimers; // tag "ustmlx"
KV_API extern const _GUID IID_IWindowsMicrosecondTimers; // tag "ustmws"; not exported on Linux
KV_API extern const _GUID IID_INetworkAdapters;       // tag "NICS"
KV_API extern const _GUID IID_IEnumNetworkAdapters;   // tag "NICS_T"
KV_API extern const _GUID IID_ISocket;                // tag "socket"
KV_API extern const _GUID IID_IEthernetSocket;        // tag "ethskt"
} // extern "C"
