#pragma once

#include <new>

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/last_error.hpp"
#include "platform/unknimpl.hpp"

// A reference-counted object that answers one interface identifier of its
// own besides IID_IUnknown.
class InterfaceImplementation : public IUnknownImpl {
public:
    explicit InterfaceImplementation(const _GUID* ownIid) : ownIid(ownIid) {}

    // The own identifier gives primaryInterface() with one more reference;
    // everything else is answered as IUnknownImpl does.
    HRESULT QueryInterface(const _GUID& iid, void** out) override;

protected:
    // The pointer the creator handed out: the object's first interface.
    virtual void* primaryInterface() = 0;

    // Hands out primaryInterface() with one more reference: S_OK, or the
    // reference-limit code with out null. For services that answer further
    // identifiers.
    HRESULT handOutPrimary(void** out);

private:
    const _GUID* ownIid;
};

// The base of every service object: I first, so the object's address is its
// I pointer, then the count. Release destroys the whole object when its count
// goes from 1 to 0.
template <class I, const _GUID* IID>
class InterfaceImplementationT : public I, public InterfaceImplementation {
public:
    InterfaceImplementationT() : InterfaceImplementation(IID) {}

    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return InterfaceImplementation::QueryInterface(iid, out);
    }
    kv_refcount_t AddRef() override { return InterfaceImplementation::AddRef(); }
    kv_refcount_t Release() override {
        // A refused release (count already 0) must not destroy a second time.
        const bool held = getReferenceCount() != 0;
        const kv_refcount_t count = InterfaceImplementation::Release();
        if (count == 0 && held) {
            delete this;
            // The service's clean-up may have touched the last error; a
            // release that destroyed reports 0 there.
            platform::any::setLastError(0);
        }
        return count;
    }

    // The object as the IUnknown a creator hands out.
    IUnknown* asUnknown() { return static_cast<I*>(this); }

protected:
    void* primaryInterface() override { return static_cast<I*>(this); }
};

// The body of a creator whose object needs nothing beyond construction:
// out is a new T with one reference, or null with E_OUTOFMEMORY.
template <class T>
int createServiceObject(IUnknown*& out) {
    out = nullptr;
    auto* created = new (std::nothrow) T();
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    out = created->asUnknown();
    return S_OK;
}
