#include "platform/unknimpl.hpp"

#include <cerrno>

#include "kelvora/platform/kvcomiid.hpp"

HRESULT IUnknownImpl::QueryInterface(const _GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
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

uint32_t IUnknownImpl::AddRef() {
    if (referenceCount == UINT32_MAX) {
        errno = KV_REFERENCE_ERROR;
        return 0;
    }
    return ++referenceCount;
}

uint32_t IUnknownImpl::Release() {
    if (referenceCount == 0) {
        errno = KV_REFERENCE_ERROR;
        return 0;
    }
    if (--referenceCount == 0) {
        errno = 0;
    }
    return referenceCount;
}
