#pragma once

#include "kelvora/core/export.hpp"
#include "kelvora/platform/unknown.hpp"

extern "C" {

// Stores value in *target, taking a reference to it and releasing the pointer
// held before. S_OK for a non-null value, S_FALSE for null; E_POINTER for a
// null target.
KV_API HRESULT comPtrAssign(IUnknown** target, IUnknown* value);

// Stores in *target the iid interface of value (through its QueryInterface,
// written straight into target) and releases the pointer held before. The
// QueryInterface result (target null when it failed); S_FALSE with target
// null for a null value; E_POINTER for a null target.
KV_API HRESULT comQIPtrAssign(IUnknown** target, IUnknown* value, const _GUID& iid);

} // extern "C"
