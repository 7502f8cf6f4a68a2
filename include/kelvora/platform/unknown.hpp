#pragma once

#include <cstdint>

#include "kelvora/platform/guid.hpp"
#include "kelvora/platform/result_codes.hpp"

#if defined(_WIN32)

// On Windows the root is the SDK's own IUnknown: the same three slots, so
// plug-ins hold our objects through their system's declaration. Its counts
// are ULONG (32 bits on Windows).
#include <unknwn.h>

typedef ULONG kv_refcount_t;

#else

typedef uint32_t kv_refcount_t;

// The root of every platform-service interface. Interfaces are abstract
// classes with only their slots and no virtual destructor, so that a plug-in
// built with another compiler version sees the same table of slots; objects
// end their life through Release.
class IUnknown {
public:
    // Slot 0. Hands out another interface of the same object with one more
    // reference. E_POINTER for a null out, E_NOINTERFACE (out null) for an
    // identifier the object does not answer, the reference-limit code when no
    // reference can be added.
    virtual HRESULT QueryInterface(const _GUID& iid, void** out) = 0;
    // Slot 1. The new count; 0 (errno 109) when the count cannot grow.
    virtual kv_refcount_t AddRef() = 0;
    // Slot 2. The new count; 0 with errno 0 when the object was destroyed,
    // 0 with errno 109 when there was no reference to release.
    virtual kv_refcount_t Release() = 0;

protected:
    ~IUnknown() = default;
};

#endif

static_assert(sizeof(kv_refcount_t) == 4, "reference counts are 32-bit in both builds");

// Hands out C functions of a service by name.
class IFunctionBinder : public IUnknown {
public:
    // Slot 3. out receives the function called name: E_POINTER for a null
    // name, E_INVALIDARG for an empty one, E_NOTIMPL for an unknown one; out
    // is null on every failure.
    virtual HRESULT BindFunction(long (*&out)(), const char* name) = 0;

protected:
    ~IFunctionBinder() = default;
};

// One row of a service's table of functions handed out by name.
struct BIND_FUNCTION {
    long (*function)();
    const char* name;
};

#if KV_CHECK_LAYOUT
static_assert(sizeof(IUnknown) == 8, "an interface pointer points at its table of slots");
static_assert(sizeof(BIND_FUNCTION) == 16, "binder tables are shared with the Windows layer");
#endif
