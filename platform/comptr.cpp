/*
 * Stores interface pointers into a slot the caller owns while keeping reference counts balanced:
 * comPtrAssign keeps the given pointer, comQIPtrAssign asks the new object for interface iid.
 */
#include "kelvora/platform/comptr.hpp"

HRESULT comPtrAssign(IUnknown** target, IUnknown* value) {
    if (target == nullptr) {
        return E_POINTER;
    }
    // Reference the new pointer before releasing the old: both may be the
    // same object.
    if (value != nullptr) {
        value->AddRef();
    }
    if (*target != nullptr) {
        (*target)->Release();
    }
    *target = value;
    return value != nullptr ? S_OK : S_FALSE;
}

HRESULT comQIPtrAssign(IUnknown** target, IUnknown* value, const _GUID& iid) {
    if (target == nullptr) {
        return E_POINTER;
    }
    IUnknown* held = *target;
    if (value == nullptr) {
        if (held != nullptr) {
            held->Release();
        }
        *target = nullptr;
        return S_FALSE;
    }
    // QueryInterface writes into the slot directly and held is released only afterwards, so
    // assigning the held object to itself never frees it in between.
    const HRESULT result = value->QueryInterface(iid, reinterpret_cast<void**>(target));
    if (KV_FAILED(result)) {
        *target = nullptr;
    }
    if (held != nullptr) {
        held->Release();
    }
    return result;
}
