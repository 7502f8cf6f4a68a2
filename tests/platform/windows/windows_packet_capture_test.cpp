// The packet-capture library: where it is looked for, the Win10Pcap check,
// loading with its own Packet.dll, the reference count. The folders are the
// test's own (wine keeps its own wpcap.dll in the system folder), laid out
// from the fake libraries of tests/fixtures/windows.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/logger.hpp"
#include "platform/windows/module_path.hpp"
#include "platform/ethernet_api_srv.hpp"
#include "platform/windows/packet_capture_library.hpp"
#include "platform/windows/windows_ethernet_socket.hpp"
#include "windows_test_support.hpp"

namespace {

namespace pw = platform::windows;

std::vector<std::string> searchFolders;
std::vector<std::string> testSearchFolders() {
    return searchFolders;
}

class PacketCaptureLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        logger = kvlog::Logger::getLogger("kelvora_core");
        logger->set_level(spdlog::level::trace);
        sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(records);
        sink->set_pattern("%l %v");
        logger->sinks().push_back(sink);
        pw::setPacketCaptureSearchFoldersForTesting(testSearchFolders);
        for (const char* name : {"own", "system", "npcap"}) {
            const std::string path = root / name;
            ::CreateDirectoryA(path.c_str(), nullptr);
            folders.push_back(path + "\\");
        }
        searchFolders = folders;
    }

    void TearDown() override {
        while (pw::packetCaptureReferenceCount() > 0) {
            pw::releasePacketCaptureLibrary();
        }
        pw::setPacketCaptureSearchFoldersForTesting(nullptr);
        auto& sinks = logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }

    // A capture library with the Packet.dll of the given variant.
    void install(const std::string& folder, const std::string& wpcap = "wpcap",
                 const std::string& packet = "packet-npcap") {
        kvtest::copyFixture(wpcap, "wpcap.dll", folder);
        kvtest::copyFixture(packet, "Packet.dll", folder);
    }

    // The file the loaded library's first entry point lives in.
    static std::string loadedFrom() {
        return pw::moduleFileName(pw::moduleOf(reinterpret_cast<const void*>(pw::packetCaptureEntryPoints().close)));
    }

    std::string log() const { return records.str(); }

    kvtest::WindowsTempFolder root;
    std::vector<std::string> folders;
    std::shared_ptr<spdlog::logger> logger;
    std::ostringstream records;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

TEST_F(PacketCaptureLibrary, Win10PcapIsRecognisedInAnyCase) {
    install(folders[0], "wpcap", "packet-win10pcap");
    install(folders[1], "wpcap", "packet-win10pcap_mixed_case");
    install(folders[2], "wpcap", "packet-npcap");
    EXPECT_TRUE(pw::isWin10PcapAt(folders[0].c_str()));
    EXPECT_TRUE(pw::isWin10PcapAt(folders[1].c_str()));
    EXPECT_FALSE(pw::isWin10PcapAt(folders[2].c_str()));
    EXPECT_FALSE(pw::isWin10PcapAt((root / "missing\\").c_str()));
    // The folder may be given without its trailing separator.
    EXPECT_TRUE(pw::isWin10PcapAt((root / "own").c_str()));
}

TEST_F(PacketCaptureLibrary, TheOwnFolderComesFirst) {
    install(folders[0]);
    install(folders[1]);
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), folders[0] + "wpcap.dll");
    EXPECT_EQ(log().find("from \"" + folders[1] + "\""), std::string::npos) << "the system folder was searched";
}

TEST_F(PacketCaptureLibrary, TheNpcapFolderIsTriedLast) {
    install(folders[2]);
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), folders[2] + "wpcap.dll");
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(log().find("debug Loading library \"" + folders[i] + "wpcap.dll\" failed with error code 126."),
                  std::string::npos)
            << log();
    }
}

TEST_F(PacketCaptureLibrary, AWin10PcapFolderIsSkippedWithAWarning) {
    install(folders[0], "wpcap", "packet-win10pcap");
    install(folders[1]);
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), folders[1] + "wpcap.dll");
    EXPECT_NE(log().find("warning Ignored Win10Pcap found at \"" + folders[0] + "\", because it is not supported."),
              std::string::npos)
        << log();
}

TEST_F(PacketCaptureLibrary, ItsPacketDllComesFromTheFolderThatWasChecked) {
    // A Win10Pcap Packet.dll on the search path must not be what the library
    // of a checked folder gets: that folder's own Packet.dll is.
    install(folders[1]);
    kvtest::copyFixture("packet-win10pcap", "Packet.dll", folders[0]);
    const std::string path = root / "own";
    ::SetEnvironmentVariableA("PATH", path.c_str());
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), folders[1] + "wpcap.dll");
    EXPECT_NE(::GetModuleHandleA((folders[1] + "Packet.dll").c_str()), nullptr);
    EXPECT_EQ(::GetModuleHandleA((folders[0] + "Packet.dll").c_str()), nullptr);
}

TEST_F(PacketCaptureLibrary, ALibraryLackingAnEntryPointIsUnloadedAndTheSearchGoesOn) {
    install(folders[0], "wpcap-without-geterr");
    install(folders[1]);
    ASSERT_EQ(pw::loadPacketCaptureLibraryFrom(folders[0].c_str()), nullptr);
    const auto& entries = pw::packetCaptureEntryPoints();
    EXPECT_EQ(entries.findAllDevices, nullptr);
    EXPECT_EQ(entries.close, nullptr);
    EXPECT_EQ(entries.getError, nullptr);
    EXPECT_EQ(::GetModuleHandleA((folders[0] + "wpcap.dll").c_str()), nullptr) << "not unloaded";
    EXPECT_NE(log().find("warning The library \"" + folders[0] + "wpcap.dll\" does not export function \"pcap_geterr\"."),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("The library \"" + folders[0] + "wpcap.dll\" has been unloaded."), std::string::npos);

    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), folders[1] + "wpcap.dll");
}

TEST_F(PacketCaptureLibrary, NoLibraryAnywhere) {
    EXPECT_EQ(pw::acquirePacketCaptureLibrary(), static_cast<HRESULT>(0x8007007Eu));
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 0u);
    EXPECT_NE(log().find("error Failed to initialize packet capture library."), std::string::npos);
}

TEST_F(PacketCaptureLibrary, ReferencesKeepItLoaded) {
    install(folders[1]);
    const std::string path = folders[1] + "wpcap.dll";
    EXPECT_EQ(pw::releasePacketCaptureLibrary(), static_cast<HRESULT>(0x80070001u));
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 2u);
    EXPECT_EQ(pw::releasePacketCaptureLibrary(), S_OK);
    EXPECT_NE(::GetModuleHandleA(path.c_str()), nullptr);
    EXPECT_NE(pw::packetCaptureEntryPoints().sendPacket, nullptr);
    EXPECT_EQ(pw::releasePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(::GetModuleHandleA(path.c_str()), nullptr);
    EXPECT_EQ(pw::packetCaptureEntryPoints().sendPacket, nullptr);
    EXPECT_NE(log().find("Packet capture library has been unloaded."), std::string::npos);
    EXPECT_EQ(pw::releasePacketCaptureLibrary(), static_cast<HRESULT>(0x80070001u));
}

// A capture library that signals frames through an event has it taken;
// wine's own exports pcap_getevent only as a stub that raises an exception
// when called, so it is not taken from there.
TEST_F(PacketCaptureLibrary, TheCaptureEventIsNotTakenFromWinesOwnStub) {
    install(folders[0]);
    searchFolders = {folders[0]};
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_NE(pw::packetCaptureEntryPoints().getEvent, nullptr);
    ASSERT_EQ(pw::releasePacketCaptureLibrary(), S_OK);

    searchFolders = {pw::systemDirectory() + "\\"};
    ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
    EXPECT_EQ(loadedFrom(), searchFolders[0] + "wpcap.dll");
    EXPECT_NE(pw::packetCaptureEntryPoints().setFilter, nullptr);
    EXPECT_EQ(pw::packetCaptureEntryPoints().getEvent, nullptr);
}

// Raw Ethernet on the fake capture library, which offers two devices, reads
// the frame a test queues and records the length of the last frame sent.
class WindowsEthernet : public PacketCaptureLibrary {
protected:
    void SetUp() override {
        PacketCaptureLibrary::SetUp();
        install(folders[0]);
    }

    // The fake's test controls, reached while it is loaded.
    void queueRead(int result, const std::vector<unsigned char>& frame = {}) {
        using Next = void (*)(int, const unsigned char*, unsigned);
        auto next = reinterpret_cast<Next>(fakeEntry("fakeWpcapNextResult"));
        ASSERT_NE(next, nullptr);
        next(result, frame.data(), static_cast<unsigned>(frame.size()));
    }
    unsigned lastSentLength() {
        auto sent = reinterpret_cast<unsigned (*)()>(fakeEntry("fakeWpcapSentLength"));
        return sent != nullptr ? sent() : 0;
    }
    void setDropped(unsigned count) {
        auto set = reinterpret_cast<void (*)(unsigned)>(fakeEntry("fakeWpcapDropped"));
        ASSERT_NE(set, nullptr);
        set(count);
    }
    int bufferSizeAskedFor() {
        auto size = reinterpret_cast<int (*)()>(fakeEntry("fakeWpcapBufferSize"));
        return size != nullptr ? size() : -1;
    }
    void setCaptureTime(long seconds, long microseconds) {
        auto set = reinterpret_cast<void (*)(long, long)>(fakeEntry("fakeWpcapNextTime"));
        ASSERT_NE(set, nullptr);
        set(seconds, microseconds);
    }
    // The capture's filter program, as the fake got it.
    std::vector<platform::any::BpfInstruction> captureFilter() {
        auto get = reinterpret_cast<unsigned (*)(const void**)>(fakeEntry("fakeWpcapFilter"));
        if (get == nullptr) {
            return {};
        }
        const void* instructions = nullptr;
        const unsigned length = get(&instructions);
        const auto* first = static_cast<const platform::any::BpfInstruction*>(instructions);
        return std::vector<platform::any::BpfInstruction>(first, first + length);
    }
    bool readsWithoutBlocking() {
        auto get = reinterpret_cast<int (*)()>(fakeEntry("fakeWpcapNonblocking"));
        return get != nullptr && get() != 0;
    }
    void refuseFilter(bool refuse) {
        auto set = reinterpret_cast<void (*)(int)>(fakeEntry("fakeWpcapRefuseFilter"));
        ASSERT_NE(set, nullptr);
        set(refuse ? 1 : 0);
    }

    static platform::any::_ETHERNET_CONNECT_PARAMS record(const char* adapter, const int* snapLength = nullptr) {
        platform::any::_ETHERNET_CONNECT_PARAMS params{};
        params.size = platform::any::ETHERNET_CONNECT_PARAMS_SIZE;
        params.adapterName = adapter;
        params.snapLength = snapLength;
        return params;
    }

private:
    FARPROC fakeEntry(const char* name) const {
        const HMODULE fake = ::GetModuleHandleA((folders[0] + "wpcap.dll").c_str());
        return fake != nullptr ? ::GetProcAddress(fake, name) : nullptr;
    }
};

TEST_F(WindowsEthernet, ConnectsToTheFirstDeviceWhoseNameHoldsTheAdapterName) {
    pw::WindowsEthernetSocket socket;
    ASSERT_TRUE(socket.connect(record("{22222222-BBBB"))) << socket.getLastErrorDesc();
    EXPECT_TRUE(socket.isConnected());
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 1u);
    EXPECT_FALSE(socket.connect(record("{22222222-BBBB")));
    EXPECT_EQ(socket.getLastPlatformError(), 1); // already connected
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 1u);
}

// A burst of answers must fit the capture's kernel buffer while the reader
// is away: the library's default (1 MB) holds fewer full-size frames.
TEST_F(WindowsEthernet, TheKernelBufferIsSizedForABurst) {
    pw::WindowsEthernetSocket socket;
    ASSERT_TRUE(socket.connect(record("{11111111")));
    // 1,000 full-size frames with their capture headers, and room to spare
    // for the adapter's other frames, which the capture takes too.
    EXPECT_GE(bufferSizeAskedFor(), 1000 * 4096);
}

// The capture library counts drops from the open on; the socket reports
// those since it last reported, so a scan can warn of the ones in its time.
TEST_F(WindowsEthernet, DroppedFramesAreThoseSinceTheLastReport) {
    pw::WindowsEthernetSocket socket;
    EXPECT_EQ(socket.takeDroppedFrames(), 0u); // not connected
    ASSERT_TRUE(socket.connect(record("{11111111")));
    EXPECT_EQ(socket.takeDroppedFrames(), 0u);
    setDropped(5);
    EXPECT_EQ(socket.takeDroppedFrames(), 5u);
    EXPECT_EQ(socket.takeDroppedFrames(), 0u);
    setDropped(8);
    EXPECT_EQ(socket.takeDroppedFrames(), 3u);
}

bool sameProgram(const std::vector<platform::any::BpfInstruction>& a,
                 const std::vector<platform::any::BpfInstruction>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// Where the capture library has a filter, the socket's pattern becomes the
// capture's program, and the drops counted before no longer count. The
// capture then reads without blocking, and the socket waits out the read
// time-out itself: it passes though no frame comes.
TEST_F(WindowsEthernet, AReceiveFilterBecomesTheCapturesProgram) {
    pw::WindowsEthernetSocket socket;
    const uint8_t frameId[] = {0xFE, 0xFF};
    platform::any::FramePattern pattern;
    pattern.require(14, frameId, 2);
    EXPECT_FALSE(socket.setReceiveFilter(pattern));
    EXPECT_EQ(socket.getLastPlatformError(), 6); // not connected
    auto params = record("{11111111");
    const int readTimeoutMs = 10;
    params.readTimeoutMs = &readTimeoutMs;
    ASSERT_TRUE(socket.connect(params));
    setDropped(4);
    ASSERT_TRUE(socket.setReceiveFilter(pattern)) << socket.getLastErrorDesc();
    const auto program = platform::any::compileFramePattern(pattern);
    EXPECT_FALSE(program.empty());
    EXPECT_TRUE(sameProgram(captureFilter(), program));
    EXPECT_EQ(socket.takeDroppedFrames(), 0u);
    EXPECT_TRUE(readsWithoutBlocking());
    uint8_t buffer[64];
    uint32_t received = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(socket.read(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(readTimeoutMs));

    refuseFilter(true);
    EXPECT_FALSE(socket.setReceiveFilter(pattern));
    EXPECT_EQ(socket.getLastErrorDesc(), "fake capture error");
    refuseFilter(false);
}

// A capture library without filters lets every frame come, as before; that
// is no failure.
TEST_F(WindowsEthernet, WithoutACaptureFilterEveryFrameKeepsComing) {
    install(folders[1], "wpcap-without-filter");
    searchFolders = {folders[1]};
    pw::WindowsEthernetSocket socket;
    ASSERT_TRUE(socket.connect(record("{11111111")));
    EXPECT_FALSE(socket.setReceiveFilter(platform::any::FramePattern()));
    EXPECT_EQ(socket.getLastPlatformError(), 0);
    EXPECT_EQ(socket.getLastErrorDesc(), "");
}

// A frame taken from the capture tells when it was captured, by the time in
// its capture header, on the capture's own clock; a time with microseconds
// out of range is none. No frame is taken when the read time-out passes
// first.
TEST_F(WindowsEthernet, AQueuedFrameTellsWhenItWasCaptured) {
    pw::WindowsEthernetSocket socket;
    ASSERT_TRUE(socket.connect(record("{11111111")));
    const auto fiveSecondsAgo = std::chrono::system_clock::now() - std::chrono::seconds(5);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(fiveSecondsAgo.time_since_epoch());
    setCaptureTime(static_cast<long>(sinceEpoch.count() / 1000000), static_cast<long>(sinceEpoch.count() % 1000000));
    queueRead(1, std::vector<unsigned char>(60, 0x5A));
    unsigned char buffer[128] = {};
    platform::any::QueuedRead read;
    ASSERT_TRUE(socket.readQueued(buffer, sizeof buffer, &read));
    EXPECT_TRUE(read.taken);
    EXPECT_EQ(read.received, 60u);
    EXPECT_FALSE(read.ownClock);
    ASSERT_TRUE(read.receivedAt.has_value());
    const auto age = std::chrono::steady_clock::now() - *read.receivedAt;
    EXPECT_GT(age, std::chrono::milliseconds(4500));
    EXPECT_LT(age, std::chrono::milliseconds(5500));

    for (long microseconds : {-1L, 1000000L}) {
        setCaptureTime(static_cast<long>(sinceEpoch.count() / 1000000), microseconds);
        queueRead(1, std::vector<unsigned char>(60, 0x5A));
        ASSERT_TRUE(socket.readQueued(buffer, sizeof buffer, &read));
        EXPECT_TRUE(read.taken) << microseconds;
        EXPECT_FALSE(read.receivedAt.has_value()) << microseconds;
    }

    queueRead(0);
    EXPECT_TRUE(socket.readQueued(buffer, sizeof buffer, &read));
    EXPECT_FALSE(read.taken);
    EXPECT_EQ(read.received, 0u);
    EXPECT_FALSE(read.receivedAt.has_value());
}

TEST_F(WindowsEthernet, ConnectFailuresAndTheirTexts) {
    const int zero = 0;
    const struct {
        const char* adapter;
        const int* snapLength;
        int platformError;
        const char* text;
    } cases[] = {
        // Refused before the library is touched.
        {"{11111111", &zero, 87, nullptr},
        {"", nullptr, 87, nullptr},
        {"{33333333-CCCC", nullptr, 0, "Connecting to the network adapter failed. The network interface not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        pw::WindowsEthernetSocket socket;
        EXPECT_FALSE(socket.connect(record(c.adapter, c.snapLength)));
        EXPECT_FALSE(socket.isConnected());
        EXPECT_EQ(socket.getLastPlatformError(), c.platformError);
        if (c.text != nullptr) {
            EXPECT_EQ(socket.getLastErrorDesc(), c.text);
        }
        // Whatever was taken is given back.
        EXPECT_EQ(pw::packetCaptureReferenceCount(), 0u);
    }
    searchFolders.clear();
    pw::WindowsEthernetSocket socket;
    EXPECT_FALSE(socket.connect(record("{11111111")));
    EXPECT_EQ(socket.getLastErrorDesc(), "Failed to initialize packet capture library.");
}

TEST_F(WindowsEthernet, ReadsAFrameATimeOutOrAFailure) {
    pw::WindowsEthernetSocket socket;
    ASSERT_TRUE(socket.connect(record("{11111111")));
    std::vector<unsigned char> frame(60);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<unsigned char>(i);
    }
    unsigned char buffer[32] = {};
    uint32_t received = 99;

    queueRead(0); // the read time-out passed
    EXPECT_TRUE(socket.read(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, 0u);

    queueRead(1, frame); // longer than the buffer: cut
    EXPECT_TRUE(socket.read(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, sizeof buffer);
    EXPECT_EQ(buffer[31], 31);

    queueRead(-1);
    EXPECT_FALSE(socket.read(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(socket.getLastPlatformError(), 0);
    EXPECT_EQ(socket.getLastErrorDesc(), "fake capture error");

    EXPECT_TRUE(socket.write(frame.data(), static_cast<uint32_t>(frame.size()), &received));
    EXPECT_EQ(received, frame.size());
    EXPECT_EQ(lastSentLength(), frame.size());
}

TEST_F(WindowsEthernet, DisconnectingTwiceOrDestroyingAfterwardsGivesTheReferenceBackOnce) {
    {
        pw::WindowsEthernetSocket socket;
        ASSERT_TRUE(socket.connect(record("{11111111")));
        EXPECT_TRUE(socket.disconnect());
        EXPECT_EQ(pw::packetCaptureReferenceCount(), 0u);
        EXPECT_FALSE(socket.disconnect());
        EXPECT_EQ(socket.getLastPlatformError(), 6); // not connected
        uint8_t byte = 0;
        EXPECT_FALSE(socket.read(&byte, 1, nullptr));
        EXPECT_EQ(socket.getLastPlatformError(), 6);
    }
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 0u);
    {
        pw::WindowsEthernetSocket socket;
        ASSERT_TRUE(socket.connect(record("{11111111")));
    }
    EXPECT_EQ(pw::packetCaptureReferenceCount(), 0u);
}

// The C functions over the Windows socket: results are 0x80070000 with the
// Windows number, and the thread's last error carries the result code.
TEST_F(WindowsEthernet, TheEthernetFunctions) {
    platform::any::EthernetSocket* handle = nullptr;
    auto params = record("{11111111");
    params.size = platform::any::ETHERNET_CONNECT_PARAMS_SIZE - 1;
    EXPECT_EQ(ethernetConnect(&handle, &params), E_INVALIDARG);
    EXPECT_EQ(static_cast<HRESULT>(::GetLastError()), E_INVALIDARG);

    params = record("{33333333");
    EXPECT_EQ(ethernetConnect(&handle, &params), E_FAIL);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(static_cast<HRESULT>(::GetLastError()), E_FAIL);

    params = record("{11111111");
    ASSERT_EQ(ethernetConnect(&handle, &params), S_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ethernetDisconnect(handle), S_OK);
    uint8_t byte = 0;
    EXPECT_EQ(ethernetRead(handle, &byte, 1, nullptr), static_cast<HRESULT>(0x80070006u));
    EXPECT_EQ(static_cast<HRESULT>(::GetLastError()), static_cast<HRESULT>(0x80070006u));
    delete handle;

    EXPECT_EQ(ethernetWrite(nullptr, &byte, 1, nullptr), E_HANDLE);
    EXPECT_EQ(::GetLastError(), 6u);
    char text[256] = {};
    size_t needed = 0;
    EXPECT_EQ(ethernetGetLastErrorDesc(nullptr, text, sizeof text, &needed), S_OK);
    EXPECT_GT(needed, 1u) << "the system's text of error 6";
}

TEST(PacketCaptureSearchFolders, OwnFolderSystemFolderAndItsNpcapSubfolder) {
    const std::vector<std::string> folders = pw::packetCaptureSearchFolders();
    ASSERT_EQ(folders.size(), 3u);
    const std::string program = pw::moduleFileName(nullptr);
    EXPECT_EQ(folders[0], program.substr(0, program.find_last_of('\\') + 1));
    const std::string system = pw::systemDirectory();
    EXPECT_EQ(folders[1], system + "\\");
    EXPECT_EQ(folders[2], system + "\\Npcap\\");
}

} // namespace
