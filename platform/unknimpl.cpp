/*
 * Provides the reference counting of service objects. QueryInterface answers only IID_IUnknown and
 * takes a reference through AddRef before handing out the pointer. AddRef and Release guard the
 * count's two edges and record the outcome through setLastError.
 */
#include "platform/unknimpl.hpp"

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/last_error.hpp"

using platform::any::setLastError;

HRESULT IUnknownImpl::QueryInterface(const _GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
        // An AddRef refused at the limit hands out no pointer, so the caller never holds an
        // uncounted reference.
        if (AddRef() == 0) {
            *out = nullptr;
            return KV_E_REFERENCE_LIMIT;
        }
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

kv_refcount_t IUnknownImpl::AddRef() {
    if (referenceCount == UINT32_MAX) {
        setLastError(KV_REFERENCE_ERROR);
        return 0;
    }
    return ++referenceCount;
}

kv_refcount_t IUnknownImpl::Release() {
    if (referenceCount == 0) {
        setLastError(KV_REFERENCE_ERROR);
        return 0;
    }
    // The last error is only reset when the count drops to 0; other releases leave it untouched.
    if (--referenceCount == 0) {
        setLastError(0);
    }
    return referenceCount;
}
