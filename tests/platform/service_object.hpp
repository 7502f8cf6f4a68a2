#pragma once

#include <gtest/gtest.h>

#include "kelvora/platform/kvcom.hpp"

// A service object obtained as a plug-in obtains it, released at the end of
// the test unless the test releases it itself (then it sets service null).
template <class I>
struct ServiceObject {
    explicit ServiceObject(const _GUID& iid) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(KvGetClassObject(unknown, iid, nullptr), S_OK);
        service = static_cast<I*>(unknown);
    }
    ~ServiceObject() {
        if (service != nullptr) {
            service->Release();
        }
    }
    ServiceObject(const ServiceObject&) = delete;
    ServiceObject& operator=(const ServiceObject&) = delete;

    I* operator->() const { return service; }

    I* service = nullptr;
};
