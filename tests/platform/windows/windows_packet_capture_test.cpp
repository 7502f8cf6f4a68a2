// The packet-capture library: where it is looked for, the Win10Pcap check,
// loading with its own Packet.dll, the reference count. The folders are the
// test's own (wine keeps its own wpcap.dll in the system folder), laid out
// from the fake libraries of tests/fixtures/windows.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/logger.hpp"
#include "platform/windows/module_path.hpp"
#include "platform/windows/packet_capture_library.hpp"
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
