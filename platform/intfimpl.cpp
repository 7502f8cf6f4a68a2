/*
 * Answers the object's own interface identifier with its primary pointer and one more reference,
 * refusing when AddRef returns 0.
 */
#include "platform/intfimpl.hpp"

HRESULT InterfaceImplementation::QueryInterface(const _GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == *ownIid) {
        return handOutPrimary(out);
    }
    return IUnknownImpl::QueryInterface(iid, out);
}

HRESULT InterfaceImplementation::handOutPrimary(void** out) {
    if (AddRef() == 0) {
        *out = nullptr;
        return KV_E_REFERENCE_LIMIT;
    }
    *out = primaryInterface();
    return S_OK;
}
