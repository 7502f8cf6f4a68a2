// Profinet DCP scans on the fake capture library (tests/fixtures/windows),
// whose clock, traffic and pace of reading the test sets: a capture clock
// off the system's by any amount must neither hold a scan past its time nor
// cost it answers that came in time, and a capture that never waits must not
// make the scan spin. Runs under wine in a network namespace of its own
// (wine_in_namespace.sh) holding one adapter, KV_NAMESPACE_ADAPTER, which the
// fake capture library claims as its first device.
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dcp_frames.hpp"
#include "net/ethernet_transport.hpp"
#include "net/profinet_dcp_impl.hpp"
#include "platform/windows/packet_capture_library.hpp"
#include "windows_test_support.hpp"

namespace {

namespace pw = platform::windows;
using Clock = std::chrono::steady_clock;
using kvtest::Bytes;
using kvtest::operator+;

std::vector<std::string> captureFolders;
std::vector<std::string> testCaptureFolders() {
    return captureFolders;
}

struct Adapter {
    std::string name; // the identifier text, as the library's adapter list gives it
    Bytes mac;
};

// The namespace's adapter, by its friendly name (the Linux interface name).
Adapter namespaceAdapter() {
    const char* friendly = std::getenv("KV_NAMESPACE_ADAPTER");
    if (friendly == nullptr) {
        return {};
    }
    ULONG size = 65536;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) != NO_ERROR) {
        return {};
    }
    const std::string wanted = friendly;
    for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        if (adapter->FriendlyName != nullptr && kvtest::utf8(adapter->FriendlyName) == wanted) {
            return {adapter->AdapterName,
                    Bytes(adapter->PhysicalAddress, adapter->PhysicalAddress + adapter->PhysicalAddressLength)};
        }
    }
    return {};
}

// A scan on the fake capture library, copied into a folder of the test's
// own with its Packet.dll; a reference held on it keeps it loaded, and so
// keeps what the test sets, while the scans load and unload it.
class DcpOnFakeCapture : public ::testing::Test {
protected:
    void useCapture(const std::string& variant) {
        while (pw::packetCaptureReferenceCount() > 0) {
            pw::releasePacketCaptureLibrary();
        }
        const std::string folder = folders / (variant + "\\");
        ::CreateDirectoryA(folder.c_str(), nullptr);
        kvtest::copyFixture(variant, "wpcap.dll", folder);
        kvtest::copyFixture("packet-npcap", "Packet.dll", folder);
        captureFolders = {folder};
        pw::setPacketCaptureSearchFoldersForTesting(testCaptureFolders);
        ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
        capture = ::GetModuleHandleA((folder + "wpcap.dll").c_str());
        ASSERT_NE(capture, nullptr);
        control<void (*)(const char*)>("fakeWpcapDeviceName")(("\\Device\\NPF_" + adapter.name).c_str());
        control<void (*)()>("fakeWpcapClearTraffic")();
    }

    void SetUp() override {
        adapter = namespaceAdapter();
        ASSERT_FALSE(adapter.name.empty()) << "no adapter named by KV_NAMESPACE_ADAPTER";
        ASSERT_EQ(adapter.mac.size(), 6u);
        bus = kvc::BusHardwareId("Network", "Profinet DCP", adapter.name, "namespace adapter");
    }

    void TearDown() override {
        while (pw::packetCaptureReferenceCount() > 0) {
            pw::releasePacketCaptureLibrary();
        }
        pw::setPacketCaptureSearchFoldersForTesting(nullptr);
    }

    template <class F>
    F control(const char* name) const {
        const FARPROC entry = ::GetProcAddress(capture, name);
        if (entry == nullptr) {
            ADD_FAILURE() << "the fake capture library lacks " << name;
            std::exit(1);
        }
        return reinterpret_cast<F>(entry);
    }

    // An Identify answer to the adapter from device n (the fake numbers the
    // answers in the source address and puts the request's Xid in).
    Bytes identifyAnswer() const {
        return kvtest::frame(adapter.mac, kvtest::hex("02 6b 76 ee 00 00"), 0xFEFF, 5, 1, 0,
                             kvtest::textBlock(2, 2, "device") +
                                 kvtest::ipBlock(0x0A580020, 0xFFFFFF00, 0x0A580001));
    }

    // A frame of the adapter's other traffic: to another station.
    static Bytes foreignFrame() {
        return kvtest::hex("02 6b 76 ee ff fe 02 6b 76 ee ff fd 08 00") + Bytes(46, 0x5A);
    }

    // The scan, and how long it took; a scan that does not end within 20 s
    // ends the program, since its thread cannot be stopped.
    kvc::ResultProfinetDevices scan(uint32_t timeoutMs, Clock::duration& took) {
        kvc::ProfinetDCPImpl dcp(timeoutMs, 1000);
        const auto start = Clock::now();
        auto running = std::async(std::launch::async, [&] { return dcp.scanProfinetDevices(bus); });
        if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "The scan of %u ms did not end within 20 s.\n", static_cast<unsigned>(timeoutMs));
            std::fflush(stderr);
            ::TerminateProcess(::GetCurrentProcess(), 1);
        }
        auto result = running.get();
        took = Clock::now() - start;
        return result;
    }

    Adapter adapter;
    kvc::BusHardwareId bus;
    kvtest::WindowsTempFolder folders;
    HMODULE capture = nullptr;
};

// A second's scan, answers from 200 devices between 900 and 950 ms, read at
// 2 ms an answer (so that most are still queued at the deadline), on capture
// clocks off the system's: every answer is listed. Late answers, read after
// the reader was held from its first answer until past the deadline, are
// not. Foreign frames that keep coming on a capture clock an hour behind,
// or on one that stands still, with no capture filter to keep them out, do
// not hold the scan past its time.
TEST_F(DcpOnFakeCapture, TheCaptureClockNeitherHoldsTheScanNorCostsAnswers) {
    const struct {
        const char* what;
        const char* variant;
        long long offsetMs;
        bool clockStands;
        unsigned foreignPerSecond;
        unsigned count, firstMs, lastMs; // answers in time
        unsigned lateCount;              // answers from 1100 to 1200 ms
        unsigned costMs, holdMs;
    } cases[] = {
        {"an honest capture clock", "wpcap", 0, false, 0, 200, 900, 950, 0, 2, 0},
        {"a capture clock 2 s ahead", "wpcap", 2000, false, 0, 200, 900, 950, 0, 2, 0},
        {"a capture clock 100 ms ahead", "wpcap", 100, false, 0, 200, 900, 950, 0, 2, 0},
        {"a capture clock 2 s ahead, no capture filter", "wpcap-without-filter", 2000, false, 500, 200, 900, 950, 0,
         2, 0},
        {"a capture clock 2 s ahead, the reader held past the deadline", "wpcap", 2000, false, 0, 20, 100, 150, 10, 0,
         1400},
        {"a capture clock an hour behind, no capture filter", "wpcap-without-filter", -3600000, false, 500, 3, 100,
         150, 0, 0, 0},
        {"a capture clock an hour behind, the reader held past the deadline", "wpcap-without-filter", -3600000, false,
         500, 20, 100, 150, 10, 0, 1400},
        // Every frame seems to have come at once: only the bound ends the
        // reading.
        {"a capture clock that stands still, no capture filter", "wpcap-without-filter", 0, true, 500, 3, 100, 150, 0,
         0, 0},
    };
    const uint32_t timeoutMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useCapture(c.variant);
        const Bytes answer = identifyAnswer();
        control<void (*)(const unsigned char*, unsigned)>("fakeWpcapAnswer")(answer.data(),
                                                                             static_cast<unsigned>(answer.size()));
        control<void (*)(unsigned, unsigned, unsigned)>("fakeWpcapAnswerGroup")(c.count, c.firstMs, c.lastMs);
        if (c.lateCount > 0) {
            control<void (*)(unsigned, unsigned, unsigned)>("fakeWpcapAnswerGroup")(c.lateCount, 1100, 1200);
        }
        const Bytes other = foreignFrame();
        control<void (*)(const unsigned char*, unsigned, unsigned)>("fakeWpcapForeignTraffic")(
            other.data(), static_cast<unsigned>(other.size()), c.foreignPerSecond);
        control<void (*)(long long, int)>("fakeWpcapClockOffset")(c.offsetMs, c.clockStands ? 1 : 0);
        control<void (*)(unsigned, unsigned)>("fakeWpcapReadCost")(c.costMs, c.holdMs);

        Clock::duration took{};
        const auto result = scan(timeoutMs, took);
        EXPECT_FALSE(result.hasError()) << result.getError();
        EXPECT_EQ(result.getResult().size(), c.count);
        for (size_t i = 0; i < result.getResult().size(); ++i) {
            EXPECT_EQ(result.getResult()[i].macAddress[5], static_cast<uint8_t>(i + 1)) << i;
        }
        std::printf("%s: %zu listed, %lld ms\n", c.what, result.getResult().size(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // However the capture clock is off, reading after the deadline ends
        // within the bound the transport sets itself, and some room for wine.
        EXPECT_LT(took, std::chrono::milliseconds(timeoutMs) + kvc::EthernetTransport::READING_PAST_DEADLINE +
                            std::chrono::milliseconds(c.holdMs + 500));
    }
}

// Nothing comes, and pcap_next_ex returns at once, whatever its read
// time-out: the scan waits for frames on the capture's event where it has
// one (pcap_getevent), and else sleeps a little between empty reads. A
// second's scan calls pcap_next_ex some hundreds of times, not millions.
TEST_F(DcpOnFakeCapture, AScanWaitsForFramesWhenTheCaptureNeverWaits) {
    for (const char* variant : {"wpcap", "wpcap-without-filter"}) {
        SCOPED_TRACE(variant);
        useCapture(variant);
        control<void (*)(int)>("fakeWpcapReturnAtOnce")(1);
        Clock::duration took{};
        const auto result = scan(1000, took);
        EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::Timeout) << result.getError();
        const unsigned long long calls = control<unsigned long long (*)()>("fakeWpcapNextCalls")();
        EXPECT_LT(calls, 20000u);
        std::printf("%s: %llu calls of pcap_next_ex in a scan of 1 s\n", variant, calls);
    }
}

} // namespace
