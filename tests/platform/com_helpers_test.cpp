/*
 * Tests the small COM-style helpers of the platform layer: identifier comparison, binding a
 * function from a name table, reference-counted pointer assignment with and without a query, and
 * turning error numbers and result codes into text. The pointer tests use Pair objects, which
 * start with one reference. They read the count after each assignment to see which references were
 * taken and given back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelvora/platform/comptr.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "platform/function_binder.hpp"
#include "platform/intfimpl.hpp"

namespace {

TEST(IsSameGUID, ComparesAllSixteenBytesAndNulls) {
    _GUID lastByte = IID_ISocket;
    // Flipping one bit of the last byte checks that the comparison reaches the end of the
    // identifier. Two nulls compare equal; one null never matches.
    lastByte.Data4[7] ^= 1;
    EXPECT_EQ(IsSameGUID(nullptr, nullptr), 1);
    EXPECT_EQ(IsSameGUID(&IID_ISocket, nullptr), 0);
    EXPECT_EQ(IsSameGUID(nullptr, &IID_ISocket), 0);
    EXPECT_EQ(IsSameGUID(&IID_ISocket, &IID_ISocket), 1);
    _GUID copy = IID_ISocket;
    EXPECT_EQ(IsSameGUID(&IID_ISocket, &copy), 1);
    EXPECT_EQ(IsSameGUID(&IID_ISocket, &lastByte), 0);
}

long one() { return 1; }
long two() { return 2; }
// 'first' appears twice, so a match must stop at the first row; the count 3 passed to Bind bounds
// the search.
const BIND_FUNCTION table[] = {{one, "first"}, {two, "second"}, {two, "first"}};

TEST(FunctionBinder, FindsTheFirstExactMatch) {
    struct Case {
        const char* name;
        HRESULT result;
        long (*function)();
    };
    const Case cases[] = {
        {"first", S_OK, one}, {"second", S_OK, two},        {"First", E_NOTIMPL, nullptr},
        {"firs", E_NOTIMPL, nullptr}, {"", E_INVALIDARG, nullptr}, {nullptr, E_POINTER, nullptr},
    };
    for (const Case& c : cases) {
        // Out starts non-null, so each failing case shows that Bind clears it. Names match
        // exactly, so 'First' and the prefix 'firs' are not found.
        long (*out)() = one;
        EXPECT_EQ(FunctionBinder::Bind(out, c.name, table, 3), c.result) << (c.name ? c.name : "null");
        EXPECT_EQ(out, c.function) << (c.name ? c.name : "null");
    }
}

// A counted object that answers a second identifier, for the pointer helpers.
const _GUID IID_IPair = kvcom::makeKelvoraIid("tpair");

class IPair : public IUnknown {
protected:
    ~IPair() = default;
};

class Pair : public InterfaceImplementationT<IPair, &IID_IPair> {};

TEST(ComPtrAssign, TakesTheNewReferenceAndReleasesTheOld) {
    Pair* first = new Pair;
    Pair* second = new Pair;
    IUnknown* held = nullptr;
    EXPECT_EQ(comPtrAssign(nullptr, first->asUnknown()), E_POINTER);
    EXPECT_EQ(comPtrAssign(&held, first->asUnknown()), S_OK);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // The count stays at 2: one reference is taken and one given back.
    EXPECT_EQ(comPtrAssign(&held, held), S_OK); // the same pointer again keeps it alive
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_EQ(comPtrAssign(&held, second->asUnknown()), S_OK);
    // Moving to second gives back first's reference (2 to 1) and adds one to second. The null
    // assignment below returns that reference, and S_FALSE marks the null result.
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(comPtrAssign(&held, nullptr), S_FALSE);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    first->Release();
    second->Release();
}

TEST(ComQIPtrAssign, WritesTheQueriedInterfaceIntoTheTarget) {
    Pair* first = new Pair;
    Pair* second = new Pair;
    IUnknown* held = nullptr;
    EXPECT_EQ(comQIPtrAssign(nullptr, first->asUnknown(), IID_IPair), E_POINTER);
    EXPECT_EQ(comQIPtrAssign(&held, first->asUnknown(), IID_IPair), S_OK);
    EXPECT_EQ(held, first->asUnknown());
    EXPECT_EQ(first->getReferenceCount(), 2u);

    EXPECT_EQ(comQIPtrAssign(&held, second->asUnknown(), IID_ISocket), E_NOINTERFACE);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(first->getReferenceCount(), 1u); // the old one is released on failure too

    EXPECT_EQ(comQIPtrAssign(&held, second->asUnknown(), IID_IPair), S_OK);
    EXPECT_EQ(comQIPtrAssign(&held, nullptr, IID_IPair), S_FALSE);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    first->Release();
    second->Release();
}

TEST(PlatformGetErrorText, BufferRulesComeFirst) {
    char buffer[64];
    EXPECT_EQ(PlatformGetErrorText(5, nullptr, 64), E_POINTER);
    EXPECT_EQ(PlatformGetErrorText(0, buffer, 0), E_INVALIDARG);
    std::strcpy(buffer, "x");
    // A one-byte buffer holds only the terminating zero, and code 0 still succeeds there, so its
    // text is empty.
    EXPECT_EQ(PlatformGetErrorText(0, buffer, 1), S_OK);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "x");
    // When the text does not fit, the call fails and still leaves an empty string rather than a
    // cut text.
    EXPECT_EQ(PlatformGetErrorText(5, buffer, 31), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "");
    // A text of exactly the buffer's length leaves no room for its zero.
    char small[32];
    // The two checks below depend on this length; on a platform whose text for EAGAIN differs, the
    // test stops here.
    ASSERT_EQ(std::strlen(std::strerror(EAGAIN)), sizeof(small));
    EXPECT_EQ(PlatformGetErrorText(EAGAIN, small, sizeof(small)), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(PlatformGetErrorText(EAGAIN, small, sizeof(small) - 1), STRSAFE_E_INSUFFICIENT_BUFFER);
}

TEST(PlatformGetErrorText, TextsOfNumbersAndResultCodes) {
    const std::string ebadf = std::strerror(EBADF);
    struct Case {
        uint32_t code;
        std::string text;
    };
    // For the facilities of the first rows, the code gives the same text as EBADF. Other
    // facilities, and 0x80070000, fall back to 'OS result' with the code in eight upper-case hex
    // digits.
    const Case cases[] = {
        {EBADF, ebadf},
        {0x80070009u, ebadf},         // passed through from the system
        {0x80040009u, ebadf},         // the library's own
        {0x80080009u, ebadf},         // facility 8
        {0x80050009u, "OS result 0x80050009."}, // other facilities have no errno
        {0x8000FFFFu, "OS result 0x8000FFFF."},
        {0x80070000u, "OS result 0x80070000."},
    };
    for (const Case& c : cases) {
        char buffer[128];
        EXPECT_EQ(PlatformGetErrorText(c.code, buffer, sizeof(buffer)), S_OK) << std::hex << c.code;
        EXPECT_EQ(std::string(buffer), c.text) << std::hex << c.code;
    }
}

} // namespace
