#pragma once

#include <cstdint>

#include "kelvora/platform/unknown.hpp"

// The reference count of a service object. The count is a plain integer:
// one object is counted by one thread at a time unless its service locks.
class IUnknownImpl : public IUnknown {
public:
    IUnknownImpl() = default;
    IUnknownImpl(const IUnknownImpl&) = delete;
    IUnknownImpl& operator=(const IUnknownImpl&) = delete;
    virtual ~IUnknownImpl() = default;

    // Answers IID_IUnknown with this base; E_POINTER for a null out,
    // E_NOINTERFACE otherwise, the reference-limit code when AddRef refuses.
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    // 0 with the last error KV_REFERENCE_ERROR (109 on POSIX, 1003 on
    // Windows) when the count is already 0xFFFFFFFF.
    kv_refcount_t AddRef() override;
    // 0 with the last error KV_REFERENCE_ERROR when the count is 0; last
    // error 0 when it reaches 0. Never destroys anything: the object's most
    // derived class decides.
    kv_refcount_t Release() override;

    uint32_t getReferenceCount() const { return referenceCount; }

protected:
    // For objects that must start elsewhere than 1 (the count's edges).
    explicit IUnknownImpl(uint32_t startCount) : referenceCount(startCount) {}

private:
    uint32_t referenceCount = 1;
};
