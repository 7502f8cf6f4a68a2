/*
 * Tests the reference counting of IUnknownImpl and InterfaceImplementationT. A bare counter
 * refuses to pass zero or UINT32_MAX and sets errno instead. QueryInterface at the limit hands out
 * nothing. For a full implementation, the interface pointer is the object's own address, and
 * QueryInterface counts on that same object. The last Release destroys it and leaves errno at 0,
 * whatever the destructor set.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/intfimpl.hpp"

namespace {

// A bare counting object that can start at any count.
class BareUnknown : public IUnknownImpl {
public:
    // Passes any starting count to the base, so tests can begin right at a limit.
    explicit BareUnknown(uint32_t count) : IUnknownImpl(count) {}
};

TEST(IUnknownImpl, RefusedChangesLeaveTheCountAndSetErrno) {
    BareUnknown full(UINT32_MAX);
    errno = 0;
    // At UINT32_MAX, AddRef returns 0 and sets errno to 109 rather than wrapping the count.
    EXPECT_EQ(full.AddRef(), 0u);
    EXPECT_EQ(errno, 109);
    EXPECT_EQ(full.getReferenceCount(), UINT32_MAX);

    BareUnknown empty(0);
    errno = 0;
    EXPECT_EQ(empty.Release(), 0u);
    EXPECT_EQ(errno, 109);
    EXPECT_EQ(empty.getReferenceCount(), 0u);

    BareUnknown one(1);
    // Preset so the test sees a Release that succeeds clear errno.
    errno = 5;
    EXPECT_EQ(one.Release(), 0u); // a bare count never destroys
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(one.AddRef(), 1u);
}

TEST(IUnknownImpl, QueryInterfaceAtTheCountLimitHandsOutNothing) {
    BareUnknown full(UINT32_MAX);
    void* out = &full;
    // At the count limit, QueryInterface writes null into the out-pointer rather than leaving the
    // caller's old value.
    EXPECT_EQ(full.QueryInterface(IID_IUnknown, &out), KV_E_REFERENCE_LIMIT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(full.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

class ITestThing : public IUnknown {
public:
    virtual int Value() = 0;

protected:
    ~ITestThing() = default;
};

const _GUID IID_ITestThing = kvcom::makeKelvoraIid("tthing");

class TestThing : public InterfaceImplementationT<ITestThing, &IID_ITestThing> {
public:
    explicit TestThing(bool* destroyed) : destroyed(destroyed) {}
    ~TestThing() override {
        *destroyed = true;
        errno = 9; // a clean-up that fails must not leak into Release's errno
    }
    int Value() override { return 7; }

private:
    bool* destroyed;
};

TEST(InterfaceImplementationT, ObjectAddressIsItsInterfacePointer) {
    bool destroyed = false;
    auto* thing = new TestThing(&destroyed);
    // The interface base sits at offset zero, so the object and interface addresses match.
    EXPECT_EQ(static_cast<void*>(thing), static_cast<void*>(static_cast<ITestThing*>(thing)));
    EXPECT_EQ(static_cast<void*>(thing->asUnknown()), static_cast<void*>(thing));
    thing->Release();
    EXPECT_TRUE(destroyed);
}

TEST(InterfaceImplementationT, QueryInterfaceCountsOnTheSameObject) {
    bool destroyed = false;
    auto* thing = new TestThing(&destroyed);
    IUnknown* primary = thing->asUnknown();

    void* own = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_ITestThing, &own), S_OK);
    EXPECT_EQ(own, static_cast<void*>(primary));
    EXPECT_EQ(thing->getReferenceCount(), 2u);

    void* unknown = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // IID_IUnknown gives the counting base's IUnknown, a different subobject address from the
    // primary interface, yet it shares the same count.
    EXPECT_EQ(unknown, static_cast<void*>(static_cast<IUnknown*>(static_cast<IUnknownImpl*>(thing))));
    EXPECT_NE(unknown, static_cast<void*>(primary));
    EXPECT_EQ(thing->getReferenceCount(), 3u);

    void* other = &destroyed;
    EXPECT_EQ(primary->QueryInterface(IID_ISocket, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(primary->QueryInterface(IID_ITestThing, nullptr), E_POINTER);

    // Releasing through the counting base acts on the whole object.
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 2u);
    EXPECT_EQ(static_cast<ITestThing*>(own)->Release(), 1u);
    EXPECT_FALSE(destroyed);
    errno = 0;
    // The final Release destroys the object; errno stays 0 although the destructor set 9.
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(errno, 0);
}

} // namespace
