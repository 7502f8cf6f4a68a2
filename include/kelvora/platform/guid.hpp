#pragma once

#include <cstdint>

#include "kelvora/core/export.hpp"

#if defined(_WIN32)

// The Windows SDK's own record (its Data1 is a 32-bit unsigned long) and its
// comparison operators: plug-ins of the Windows build see only these.
#include <guiddef.h>

#else

// A 16-byte interface identifier, in the machine's byte order.
struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

#endif

static_assert(sizeof(_GUID) == 16, "plug-ins pass identifiers as 16-byte records");
static_assert(alignof(_GUID) == 4, "plug-ins pass identifiers as 16-byte records");
static_assert(sizeof(_GUID::Data1) == 4, "plug-ins pass identifiers as 16-byte records");

extern "C" {

// 1 when both are null or all 16 bytes are equal; 0 when exactly one is null
// or they differ. Never fails.
KV_API int IsSameGUID(const _GUID* a, const _GUID* b);

} // extern "C"

#if !defined(_WIN32)

// Header-only comparison, as the Windows SDK offers it on Windows.
inline bool operator==(const _GUID& a, const _GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}
inline bool operator!=(const _GUID& a, const _GUID& b) { return !(a == b); }

#endif
