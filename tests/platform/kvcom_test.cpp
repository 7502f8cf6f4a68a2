/*
 * Tests the registry behind KvGetClassObject and the two text helpers its log lines use. Test-only
 * creators are registered under identifiers of their own by namespace-scope
 * RegisterKelvoraInterface objects at static initialisation. Each test then asks KvGetClassObject
 * for one identifier and reads the result code, the out pointer and, through LogCapture, the
 * records logged.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/kvcom.hpp"
#include "platform/log_capture.hpp"

namespace {

TEST(CastIIDToString, HasThreeDashesAndUpperCaseDigits) {
    struct Case {
        const _GUID* iid;
        const char* text;
    };
    // Each identifier prints as braces around three dash-separated groups followed by a last run
    // of sixteen digits, all upper-case hex.
    const Case cases[] = {
        {&IID_IUnknown, "{00000000-0000-0000-C000000000000046}"},
        {&IID_IFunctionBinder, "{566C7172-6B76-6372-C0666E6269666446}"},
        {&IID_IMicrosecondTimers, "{566C7172-6B76-6372-C07573746D000046}"},
        {&IID_IPosixMicrosecondTimers, "{566C7172-6B76-6372-C07573746D6C7846}"},
        {&IID_IWindowsMicrosecondTimers, "{566C7172-6B76-6372-C07573746D777346}"},
        {&IID_INetworkAdapters, "{566C7172-6B76-6372-C04E494353000046}"},
        {&IID_IEnumNetworkAdapters, "{566C7172-6B76-6372-C04E4943535F5446}"},
        {&IID_ISocket, "{566C7172-6B76-6372-C0736F636B657446}"},
        {&IID_IEthernetSocket, "{566C7172-6B76-6372-C0657468736B7446}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(castIIDToString(*c.iid), c.text);
    }
}

TEST(CastIntToHex, ZeroFillsToTwiceTheByteSize) {
    EXPECT_EQ(castIntToHex(uint8_t{0x0A}), "0A");
    EXPECT_EQ(castIntToHex(char{'A'}), "41");
    // Negative values print their two's-complement bits at full width: int16_t -1 is FFFF.
    EXPECT_EQ(castIntToHex(int16_t{-1}), "FFFF");
    EXPECT_EQ(castIntToHex(uint32_t{0xBEEF}), "0000BEEF");
    EXPECT_EQ(castIntToHex(uint64_t{0x1234567890ABCDEFull}), "1234567890ABCDEF");
}

// Test-only services under identifiers of their own, so the shared registry
// keeps the library's entries as they are.
int firstCreatorCalls = 0;
int secondCreatorCalls = 0;

// Both creators set out to null before returning; the counters show which of the two registrations
// under IID_TEST_TWICE was called.
int firstCreator(IUnknown*& out) {
    out = nullptr;
    ++firstCreatorCalls;
    return E_ACCESSDENIED;
}
int secondCreator(IUnknown*& out) {
    out = nullptr;
    ++secondCreatorCalls;
    return S_OK;
}
int outOfMemoryCreator(IUnknown*&) { throw std::bad_alloc(); }
int failingCreator(IUnknown*&) { throw std::runtime_error("boom"); }
int strangeCreator(IUnknown*&) { throw 42; }

const _GUID IID_TEST_TWICE = kvcom::makeKelvoraIid("twice");
const _GUID IID_TEST_NOMEM = kvcom::makeKelvoraIid("nomem");
const _GUID IID_TEST_THROWS = kvcom::makeKelvoraIid("throws");
const _GUID IID_TEST_STRANGE = kvcom::makeKelvoraIid("strnge");

// Two registrations for one identifier: the test below expects the first to be kept and the second
// never called.
RegisterKelvoraInterface registerTwiceFirst(IID_TEST_TWICE, firstCreator);
RegisterKelvoraInterface registerTwiceSecond(IID_TEST_TWICE, secondCreator);
RegisterKelvoraInterface registerNoMemory(IID_TEST_NOMEM, outOfMemoryCreator);
RegisterKelvoraInterface registerThrows(IID_TEST_THROWS, failingCreator);
RegisterKelvoraInterface registerStrange(IID_TEST_STRANGE, strangeCreator);

TEST(KvGetClassObject, UnregisteredIdentifiersAreRefusedWithOneWarning) {
    const _GUID* refused[] = {&IID_IUnknown, &IID_IFunctionBinder, &IID_IEnumNetworkAdapters,
                              &IID_IWindowsMicrosecondTimers};
    for (const _GUID* iid : refused) {
        LogCapture capture;
        // Any non-null value works as a sentinel: the call must overwrite it even on failure.
        IUnknown* out = reinterpret_cast<IUnknown*>(&capture); // must be overwritten
        EXPECT_EQ(KvGetClassObject(out, *iid, capture.logger), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        const std::string name = "KvGetClassObject(" + castIIDToString(*iid) + ")";
        // Exactly two records: a trace on entry and a warning naming the result.
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"trace|" + name, "warning|" + name + ": E_NOINTERFACE"}));
    }
}

TEST(KvGetClassObject, EmptyLoggerIsAllowed) {
    IUnknown* out = nullptr;
    EXPECT_EQ(KvGetClassObject(out, IID_IUnknown, nullptr), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A throwing creator is still turned into a result code when there is no logger to write the
    // error to.
    EXPECT_EQ(KvGetClassObject(out, IID_TEST_THROWS, nullptr), E_UNEXPECTED);
}

TEST(KvGetClassObject, FirstRegistrationStaysAndItsFailureIsLoggedInHex) {
    LogCapture capture;
    IUnknown* out = nullptr;
    EXPECT_EQ(KvGetClassObject(out, IID_TEST_TWICE, capture.logger), E_ACCESSDENIED);
    // These counts assume no earlier test in this process asked for IID_TEST_TWICE.
    EXPECT_EQ(firstCreatorCalls, 1);
    EXPECT_EQ(secondCreatorCalls, 0);
    const std::string name = "KvGetClassObject(" + castIIDToString(IID_TEST_TWICE) + ")";
    // A failure code from the creator itself is logged as eight hex digits, not by name as
    // refusals and exceptions are.
    EXPECT_EQ(capture.records().back(), "error|" + name + ": 8004000D");
}

TEST(KvGetClassObject, ExceptionsOfACreatorBecomeResultCodes) {
    struct Case {
        const _GUID* iid;
        HRESULT result;
        const char* logged;
    };
    // bad_alloc maps to E_OUTOFMEMORY. Other std::exception types log their what() text as the
    // cause, and anything else logs 'unknown exception'.
    const Case cases[] = {
        {&IID_TEST_NOMEM, E_OUTOFMEMORY, ": E_OUTOFMEMORY"},
        {&IID_TEST_THROWS, E_UNEXPECTED, ": E_UNEXPECTED (cause: boom)"},
        {&IID_TEST_STRANGE, E_UNEXPECTED, ": E_UNEXPECTED (cause: unknown exception)"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        IUnknown* out = nullptr;
        EXPECT_EQ(KvGetClassObject(out, *c.iid, capture.logger), c.result);
        EXPECT_EQ(out, nullptr);
        const std::string name = "KvGetClassObject(" + castIIDToString(*c.iid) + ")";
        EXPECT_EQ(capture.records().back(), "error|" + name + c.logged);
    }
}

} // namespace
