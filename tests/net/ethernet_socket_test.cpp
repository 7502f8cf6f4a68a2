// The Ethernet C functions and the IEthernetSocket service object, on a
// veth pair in namespaces the test makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/capabilities.hpp"
#include "fixtures/namespace_test.hpp"
#include "fixtures/socket_call_hooks.hpp"
#include "fixtures/spoiled_receive_times.hpp"
#include "fixtures/vtable_slot.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "platform/ethernet_api_srv.hpp"
#include "platform/ethernet_socket_impl.hpp"
#include "kelvora/platform/ethernet_socket_interface.hpp"

namespace {

using platform::any::_ETHERNET_CONNECT_PARAMS;
using platform::any::EthernetSocket;

constexpr uint16_t TEST_ETHER_TYPE = 0xB588; // 88 B5, local experimental, in network order

_ETHERNET_CONNECT_PARAMS paramsFor(const char* name) {
    _ETHERNET_CONNECT_PARAMS params{};
    params.size = 56;
    params.adapterName = name;
    params.etherType = TEST_ETHER_TYPE;
    return params;
}

// The socket's table as code built against it expects it: the slots of the
// functions below come first and keep their places; whatever the library
// adds comes after them.
TEST(EthernetSocketTable, TheSlotsOfItsFunctionsKeepTheirPlaces) {
    struct Exposed : EthernetSocket {
        using EthernetSocket::internalConnect;
        using EthernetSocket::internalDisconnect;
        using EthernetSocket::internalRead;
        using EthernetSocket::internalWrite;
    };
    // Slots 0 and 1 are the two destructor entries.
    const std::pair<int, int> slots[] = {
        {kvtest::vtableSlot(&EthernetSocket::isConnected), 2},
        {kvtest::vtableSlot(&EthernetSocket::getLastPlatformError), 3},
        {kvtest::vtableSlot(&EthernetSocket::getLastErrorDesc), 4},
        {kvtest::vtableSlot(&EthernetSocket::connect), 5},
        {kvtest::vtableSlot(&EthernetSocket::disconnect), 6},
        {kvtest::vtableSlot(&EthernetSocket::read), 7},
        {kvtest::vtableSlot(&EthernetSocket::write), 8},
        {kvtest::vtableSlot(&Exposed::internalConnect), 9},
        {kvtest::vtableSlot(&Exposed::internalDisconnect), 10},
        {kvtest::vtableSlot(&Exposed::internalRead), 11},
        {kvtest::vtableSlot(&Exposed::internalWrite), 12},
    };
    for (const auto& [actual, wanted] : slots) {
        EXPECT_EQ(actual, wanted);
    }
    EXPECT_GT(kvtest::vtableSlot(&EthernetSocket::waitReadable), 12);
    EXPECT_GT(kvtest::vtableSlot(&EthernetSocket::takeDroppedFrames), 12);
}

TEST(EthernetFunctions, BadConnectRecordsCreateNothing) {
    // Every failure leaves its code as the thread's last error, so that
    // ethernetGetLastErrorDesc with a null handle describes it.
    EthernetSocket* handle = reinterpret_cast<EthernetSocket*>(1);
    _ETHERNET_CONNECT_PARAMS params = paramsFor("lo");
    errno = 0;
    EXPECT_EQ(ethernetConnect(nullptr, &params), E_POINTER);
    EXPECT_EQ(errno, E_POINTER);
    const struct {
        const char* what;
        void (*spoil)(_ETHERNET_CONNECT_PARAMS&);
        bool nullRecord;
    } cases[] = {
        {"null record", nullptr, true},
        {"size 55", [](_ETHERNET_CONNECT_PARAMS& p) { p.size = 55; }, false},
        {"null name", [](_ETHERNET_CONNECT_PARAMS& p) { p.adapterName = nullptr; }, false},
        {"empty name", [](_ETHERNET_CONNECT_PARAMS& p) { p.adapterName = ""; }, false},
    };
    for (const auto& c : cases) {
        _ETHERNET_CONNECT_PARAMS spoiled = paramsFor("lo");
        if (c.spoil != nullptr) c.spoil(spoiled);
        errno = 0;
        EXPECT_EQ(ethernetConnect(&handle, c.nullRecord ? nullptr : &spoiled), E_INVALIDARG) << c.what;
        EXPECT_EQ(errno, E_INVALIDARG) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
}

TEST(EthernetFunctions, NullHandles) {
    uint8_t buffer[64];
    errno = 0;
    EXPECT_EQ(ethernetRead(nullptr, buffer, sizeof buffer, nullptr), E_HANDLE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ethernetWrite(nullptr, buffer, sizeof buffer, nullptr), E_HANDLE);
    EXPECT_EQ(ethernetDisconnect(nullptr), E_HANDLE);

    size_t needed = 99;
    EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, nullptr, 5, &needed), E_INVALIDARG);
    EXPECT_EQ(needed, 0u);
    char text[8];
    EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, text, 0, nullptr), E_INVALIDARG);
    errno = 0;
    EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, nullptr, 0, &needed), S_OK);
    EXPECT_EQ(needed, 0u);
}

using EthernetOnVeth = kvtest::NamespaceTest;

TEST_F(EthernetOnVeth, ConnectFailuresLeaveTheirCodeInErrno) {
    const struct {
        const char* name;
        HRESULT result;
    } cases[] = {
        {"abcdefghijklmnop", static_cast<HRESULT>(0x80070016)}, // 16 characters
        {"kvnosuchifname0", static_cast<HRESULT>(0x80070013)},  // 15 characters, no such device
    };
    for (const auto& c : cases) {
        EthernetSocket* handle = nullptr;
        const _ETHERNET_CONNECT_PARAMS params = paramsFor(c.name);
        EXPECT_EQ(ethernetConnect(&handle, &params), c.result) << c.name;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(errno, c.result);
        // The thread's last error now describes the failure.
        size_t needed = 0;
        EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, nullptr, 0, &needed), STRSAFE_E_INSUFFICIENT_BUFFER);
        errno = c.result;
        std::string text(needed, '\0');
        EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, text.data(), text.size(), nullptr), S_OK);
        EXPECT_EQ(std::string(text.c_str()), std::strerror(static_cast<int>(c.result & 0xFFFF)));
    }
}

TEST_F(EthernetOnVeth, AFifteenCharacterNameThatExistsConnects) {
    ASSERT_TRUE(pair->renameHostInterface("kvfifteenchars1"));
    EthernetSocket* handle = nullptr;
    const _ETHERNET_CONNECT_PARAMS params = paramsFor("kvfifteenchars1");
    ASSERT_EQ(ethernetConnect(&handle, &params), S_OK);
    EXPECT_EQ(ethernetDisconnect(handle), S_OK);
    delete handle;
}

TEST_F(EthernetOnVeth, ReadsWritesAndTheReadCallback) {
    struct Seen {
        int calls = 0;
    } seen;
    auto drop = [](void* context, void*, uint32_t* length) {
        ++static_cast<Seen*>(context)->calls;
        *length = 0;
    };
    _ETHERNET_CONNECT_PARAMS params = paramsFor(pair->hostInterface.c_str());
    EthernetSocket *reader = nullptr, *dropper = nullptr;
    ASSERT_EQ(ethernetConnect(&reader, &params), S_OK);
    params.readContext = &seen;
    params.readCallback = drop;
    ASSERT_EQ(ethernetConnect(&dropper, &params), S_OK);

    uint8_t buffer[256];
    uint32_t count = 99;
    EXPECT_EQ(ethernetRead(reader, buffer, sizeof buffer, &count), S_OK); // nothing waiting
    EXPECT_EQ(count, 0u);

    // A frame to the host from the device side reaches both sockets.
    std::vector<uint8_t> frame(pair->hostMac.begin(), pair->hostMac.end());
    frame.insert(frame.end(), pair->deviceMac.begin(), pair->deviceMac.end());
    frame.resize(60, 0x5A);
    std::memcpy(frame.data() + 12, &TEST_ETHER_TYPE, 2);
    ASSERT_TRUE(pair->sendFromDevice(frame));
    for (int i = 0; i < 5000 && count == 0; ++i) {
        EXPECT_EQ(ethernetRead(reader, buffer, sizeof buffer, &count), S_OK);
    }
    EXPECT_EQ(count, frame.size());
    uint32_t dropped = 99;
    for (int i = 0; i < 5000 && seen.calls == 0; ++i) {
        EXPECT_EQ(ethernetRead(dropper, buffer, sizeof buffer, &dropped), S_OK);
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(dropped, 0u);

    // Frames go out whole.
    uint32_t sent = 0;
    frame.assign(pair->deviceMac.begin(), pair->deviceMac.end());
    frame.insert(frame.end(), pair->hostMac.begin(), pair->hostMac.end());
    frame.resize(60, 0xA5);
    EXPECT_EQ(ethernetWrite(reader, frame.data(), static_cast<uint32_t>(frame.size()), &sent), S_OK);
    EXPECT_EQ(sent, frame.size());

    EXPECT_EQ(ethernetRead(reader, nullptr, 10, &count), static_cast<HRESULT>(0x80070016));
    EXPECT_EQ(ethernetRead(reader, buffer, 0x80000000u, &count), static_cast<HRESULT>(0x80070016));

    // A closed handle reports "not connected" until it is freed.
    EXPECT_EQ(ethernetDisconnect(reader), S_OK);
    EXPECT_EQ(ethernetRead(reader, buffer, sizeof buffer, &count), static_cast<HRESULT>(0x80070009));
    EXPECT_EQ(errno, static_cast<int>(0x80070009));
    EXPECT_EQ(ethernetDisconnect(reader), static_cast<HRESULT>(0x80070009));
    size_t needed = 0;
    EXPECT_EQ(ethernetGetLastErrorDesc(reader, nullptr, 0, &needed), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, std::strlen(std::strerror(EBADF)) + 1);
    for (EthernetSocket* handle : {reader, dropper}) {
        ethernetDisconnect(handle);
        delete handle;
    }
}

TEST_F(EthernetOnVeth, ServiceObjectConnectsOnceAndFreesItsHandle) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(KvGetClassObject(unknown, IID_IEthernetSocket, nullptr), S_OK);
    auto* ethernet = static_cast<IEthernetSocket*>(unknown);

    short connected = 1;
    EXPECT_EQ(ethernet->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(ethernet->get_Connected(nullptr), E_POINTER);
    uint8_t buffer[64];
    EXPECT_EQ(ethernet->Read(buffer, sizeof buffer, nullptr), E_HANDLE);

    const _ETHERNET_CONNECT_PARAMS params = paramsFor(pair->hostInterface.c_str());
    ASSERT_EQ(ethernet->Connect(&params), S_OK);
    EXPECT_EQ(ethernet->Connect(&params), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(ethernet->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, -1);
    uint32_t count = 99;
    EXPECT_EQ(ethernet->Read(buffer, sizeof buffer, &count), S_OK);
    EXPECT_EQ(count, 0u);

    void* binder = nullptr;
    ASSERT_EQ(ethernet->QueryInterface(IID_IFunctionBinder, &binder), S_OK);
    EXPECT_EQ(binder, static_cast<void*>(ethernet));
    const struct {
        const char* name;
        HRESULT result;
    } names[] = {{"ethernetGetLastErrorDesc", S_OK}, {"ethernetConnect", S_OK}, {"ethernetDisconnect", S_OK},
                 {"ethernetRead", S_OK},             {"ethernetWrite", S_OK},   {"referenceEthernetAPI", E_NOTIMPL},
                 {"ethernetconnect", E_NOTIMPL}};
    for (const auto& n : names) {
        long (*function)() = nullptr;
        EXPECT_EQ(ethernet->BindFunction(function, n.name), n.result) << n.name;
        EXPECT_EQ(function != nullptr, n.result == S_OK) << n.name;
    }
    ethernet->Release();
    // The leak checker of the sanitizer build fails the test if the last
    // release did not free the handle.
    EXPECT_EQ(ethernet->Release(), 0u);
}

// The wait the library's own transport uses between reads: S_FALSE only
// when the time passed with no frame.
TEST_F(EthernetOnVeth, ServiceObjectWaitsForAFrameAsLongAsAsked) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(KvGetClassObject(unknown, IID_IEthernetSocket, nullptr), S_OK);
    auto* ethernet = dynamic_cast<IEthernetSocketImpl*>(static_cast<IEthernetSocket*>(unknown));
    ASSERT_NE(ethernet, nullptr);
    EXPECT_EQ(ethernet->WaitReadable(1000), E_HANDLE);
    const _ETHERNET_CONNECT_PARAMS params = paramsFor(pair->hostInterface.c_str());
    ASSERT_EQ(ethernet->Connect(&params), S_OK);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ethernet->WaitReadable(20000), S_FALSE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    std::vector<uint8_t> frame(pair->hostMac.begin(), pair->hostMac.end());
    frame.insert(frame.end(), pair->deviceMac.begin(), pair->deviceMac.end());
    frame.resize(60, 0x5A);
    std::memcpy(frame.data() + 12, &TEST_ETHER_TYPE, 2);
    ASSERT_TRUE(pair->sendFromDevice(frame));
    EXPECT_EQ(ethernet->WaitReadable(10000000), S_OK);
    uint8_t buffer[256];
    uint32_t count = 0;
    EXPECT_EQ(ethernet->Read(buffer, sizeof buffer, &count), S_OK);
    EXPECT_EQ(count, frame.size());
    ethernet->Release();
}

// A service object of the library's own, connected on the host side for
// the test EtherType; released at the end of the test.
class OwnSocketOnVeth : public EthernetOnVeth {
protected:
    void SetUp() override {
        EthernetOnVeth::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        IUnknown* unknown = nullptr;
        ASSERT_EQ(KvGetClassObject(unknown, IID_IEthernetSocket, nullptr), S_OK);
        ethernet = dynamic_cast<IEthernetSocketImpl*>(static_cast<IEthernetSocket*>(unknown));
        ASSERT_NE(ethernet, nullptr);
        uint8_t buffer[64];
        platform::any::QueuedRead read;
        uint64_t dropped = 0;
        EXPECT_EQ(ethernet->SetReceiveFilter(platform::any::FramePattern()), E_HANDLE);
        EXPECT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, &read), E_HANDLE);
        EXPECT_EQ(ethernet->StopQueueing(&dropped), E_HANDLE);
        const _ETHERNET_CONNECT_PARAMS params = paramsFor(pair->hostInterface.c_str());
        ASSERT_EQ(ethernet->Connect(&params), S_OK);
    }

    void TearDown() override {
        if (ethernet != nullptr) {
            ethernet->Release();
        }
    }

    // A 60-byte frame of the test EtherType from the device side to `to`,
    // with `tag` at offsets 14 and 15.
    std::vector<uint8_t> frameTo(const std::vector<uint8_t>& to, uint16_t tag) const {
        std::vector<uint8_t> frame(to);
        frame.insert(frame.end(), pair->deviceMac.begin(), pair->deviceMac.end());
        frame.resize(60, 0x5A);
        std::memcpy(frame.data() + 12, &TEST_ETHER_TYPE, 2);
        frame[14] = static_cast<uint8_t>(tag >> 8);
        frame[15] = static_cast<uint8_t>(tag);
        return frame;
    }

    // Every frame queued now, by its tag.
    std::vector<uint16_t> queuedTags() {
        std::vector<uint16_t> tags;
        uint8_t buffer[256];
        platform::any::QueuedRead read;
        while (ethernet->ReadQueued(buffer, sizeof buffer, &read) == S_OK) {
            tags.push_back(static_cast<uint16_t>(buffer[14] << 8 | buffer[15]));
        }
        return tags;
    }

    // Sends the frame to the host and waits until it is queued there.
    void sendAndWait(const std::vector<uint8_t>& frame) {
        ASSERT_TRUE(pair->sendFromDevice(frame));
        ASSERT_EQ(ethernet->WaitReadable(10000000), S_OK);
    }

    IEthernetSocketImpl* ethernet = nullptr;
};

// Only frames that match the pattern enter the queue; those queued before
// the filter are gone.
TEST_F(OwnSocketOnVeth, AFilterLetsOnlyFramesOfItsPatternIntoTheQueue) {
    const std::vector<uint8_t> host(pair->hostMac.begin(), pair->hostMac.end());
    const std::vector<uint8_t> other{0x02, 0x6b, 0x76, 0xee, 0xff, 0xfe};
    ASSERT_TRUE(pair->sendFromDevice(frameTo(host, 0x0001))); // before the filter

    const uint8_t tag[] = {0xFE, 0xFF};
    platform::any::FramePattern pattern;
    pattern.require(0, host.data(), 6).require(12, &TEST_ETHER_TYPE, 2).require(14, tag, 2);
    ASSERT_EQ(ethernet->SetReceiveFilter(pattern), S_OK);
    std::vector<uint8_t> shortFrame = frameTo(host, 0xFEFF);
    shortFrame.resize(14); // too short to hold the tag
    const std::vector<uint8_t> sent[] = {frameTo(host, 0xFEFF), frameTo(other, 0xFEFF), frameTo(host, 0xFEFE),
                                         shortFrame, frameTo(host, 0x8000)};
    for (const auto& frame : sent) {
        ASSERT_TRUE(pair->sendFromDevice(frame));
    }
    // A last frame that matches: once it is there, so is every frame before.
    ASSERT_TRUE(pair->sendFromDevice(frameTo(host, 0xFEFF)));
    EXPECT_EQ(ethernet->WaitReadable(10000000), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queuedTags(), (std::vector<uint16_t>{0xFEFF, 0xFEFF}));
    uint64_t dropped = 99;
    EXPECT_EQ(ethernet->TakeDroppedFrames(&dropped), S_OK);
    EXPECT_EQ(dropped, 0u);
}

// A frame read from the queue late tells when it came, not when it was
// read.
TEST_F(OwnSocketOnVeth, AQueuedFrameTellsWhenItCame) {
    using Clock = std::chrono::steady_clock;
    // The kernel starts stamping frames a moment after the socket asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<uint8_t> host(pair->hostMac.begin(), pair->hostMac.end());
    const auto beforeSending = Clock::now();
    ASSERT_TRUE(pair->sendFromDevice(frameTo(host, 0x0102)));
    const auto sent = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    uint8_t buffer[256];
    platform::any::QueuedRead read;
    ASSERT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read.received, 60u);
    ASSERT_TRUE(read.receivedAt.has_value());
    EXPECT_TRUE(read.ownClock);
    // The clocks are read a moment apart: a millisecond of slack.
    EXPECT_GE(*read.receivedAt, beforeSending - std::chrono::milliseconds(1));
    EXPECT_LE(*read.receivedAt, sent + std::chrono::milliseconds(1));
    EXPECT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, &read), S_FALSE);
    EXPECT_FALSE(read.taken);
    EXPECT_EQ(read.received, 0u);
    EXPECT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, nullptr), E_POINTER);
}

// A receive time as the kernel never gives it (fixtures/
// spoiled_receive_times) is no time: the frame is taken without one, and
// counts as received when it was read.
TEST_F(OwnSocketOnVeth, AReceiveTimeTheKernelWouldNeverGiveIsNone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the kernel stamps from a moment on
    const std::vector<uint8_t> host(pair->hostMac.begin(), pair->hostMac.end());
    for (const auto& spoiled : kvtest::SPOILED_RECEIVE_TIMES) {
        sendAndWait(frameTo(host, 0x0102));
        kvtest::ScopedSocketCallHooks hooks(
            {nullptr, nullptr, nullptr, [&](int, msghdr* message, ssize_t) { spoiled.spoil(message); }, nullptr});
        uint8_t buffer[256];
        platform::any::QueuedRead read;
        ASSERT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, &read), S_OK) << spoiled.what;
        EXPECT_EQ(read.received, 60u) << spoiled.what;
        EXPECT_FALSE(read.receivedAt.has_value()) << spoiled.what;
        EXPECT_FALSE(read.beforeStamping) << spoiled.what;
    }
}

// A frame without any time came before the kernel began stamping frames, as
// long as none with a time came before it; after one, it is a frame the
// kernel did not stamp, and counts as read when read.
TEST_F(OwnSocketOnVeth, AFrameWithoutATimeCameBeforeStampingOnlyUntilAFrameHadOne) {
    const std::vector<uint8_t> host(pair->hostMac.begin(), pair->hostMac.end());
    const struct {
        bool withoutTime;
        bool beforeStamping;
    } frames[] = {{true, true}, {false, false}, {true, false}};
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the kernel stamps from a moment on
    for (const auto& f : frames) {
        sendAndWait(frameTo(host, 0x0102));
        kvtest::ScopedSocketCallHooks hooks(
            {nullptr, nullptr, nullptr,
             [&](int, msghdr* message, ssize_t) {
                 if (f.withoutTime) {
                     message->msg_controllen = 0;
                 }
             },
             nullptr});
        uint8_t buffer[256];
        platform::any::QueuedRead read;
        ASSERT_EQ(ethernet->ReadQueued(buffer, sizeof buffer, &read), S_OK);
        EXPECT_EQ(read.receivedAt.has_value(), !f.withoutTime);
        EXPECT_EQ(read.beforeStamping, f.beforeStamping);
    }
}

// A queue stopped from taking frames keeps those it holds and takes no
// more; the drops counted until then are reported.
TEST_F(OwnSocketOnVeth, AStoppedQueueKeepsItsFramesAndTakesNoMore) {
    const std::vector<uint8_t> host(pair->hostMac.begin(), pair->hostMac.end());
    sendAndWait(frameTo(host, 0x0001));
    uint64_t dropped = 99;
    EXPECT_EQ(ethernet->StopQueueing(nullptr), E_POINTER);
    ASSERT_EQ(ethernet->StopQueueing(&dropped), S_OK);
    EXPECT_EQ(dropped, 0u);
    ASSERT_TRUE(pair->sendFromDevice(frameTo(host, 0x0002)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queuedTags(), std::vector<uint16_t>{0x0001});
}

// Raw Ethernet needs CAP_NET_RAW alone (promiscuity comes from the socket's
// own packet membership), as the thread that asks holds it.
TEST_F(EthernetOnVeth, RawEthernetNeedsTheCallingThreadsCapNetRaw) {
    using kvtest::Dropped;
    const struct {
        const char* what;
        uint32_t dropped;
        Dropped where;
        bool allowed;
    } cases[] = {
        {"neither capability", kvtest::NET_RAW | kvtest::NET_ADMIN, Dropped::InChild, false},
        {"no CAP_NET_RAW", kvtest::NET_RAW, Dropped::InChild, false},
        {"no CAP_NET_RAW on the calling thread", kvtest::NET_RAW, Dropped::OnThreadOfChild, false},
        {"no CAP_NET_ADMIN", kvtest::NET_ADMIN, Dropped::InChild, true},
    };
    for (const auto& c : cases) {
        const int status = kvtest::runWithoutCapabilities(c.dropped, c.where, [&] {
            IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
            const HRESULT reference = referenceEthernetAPI();
            const HRESULT created = KvGetClassObject(unknown, IID_IEthernetSocket, nullptr);
            if (!c.allowed) {
                return reference == E_ACCESSDENIED && created == E_ACCESSDENIED && unknown == nullptr ? 0 : 1;
            }
            if (reference != S_OK || created != S_OK) {
                return 1;
            }
            auto* ethernet = static_cast<IEthernetSocket*>(unknown);
            const _ETHERNET_CONNECT_PARAMS params = paramsFor(pair->hostInterface.c_str());
            const HRESULT connected = ethernet->Connect(&params);
            ethernet->Release();
            return connected == S_OK ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << c.what;
    }
    EXPECT_EQ(referenceEthernetAPI(), S_OK);
}

} // namespace
