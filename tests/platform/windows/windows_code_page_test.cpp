// The Windows layer's texts outside ASCII, run once per ANSI code page (1252,
// 1251, 932, 936, 949 and 950 from the locale, UTF-8 from the manifest of a
// second build):
// paths are the library's UTF-8 texts, or bytes of the ANSI code page from a
// C++ caller, and reach the system whole whatever the code page holds;
// what the system names (files found, the module file, the log folder,
// error texts, adapter descriptions) comes back as UTF-8. The system's
// conversions of this program follow Windows' rules for UTF-8, which wine
// does not enforce.
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "code_page_texts.hpp"
#include "core/file_view.hpp"
#include "core/log_directory.hpp"
#include "core/log_file_sink.hpp"
#include "core/module_directory.hpp"
#include "core/os_error.hpp"
#include "identity_dictionary.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "od/directory_listing.hpp"
#include "od/od_library_core.hpp"
#include "platform/windows/adapter_addresses.hpp"
#include "platform/windows/module_path.hpp"
#include "platform/windows/packet_capture_library.hpp"
#include "utf8_conversion_stand_in.hpp"
#include "windows_test_support.hpp"

namespace {

namespace pw = platform::windows;
using kvc::DirectoryEntryKind;
using kvtest::utf8;
using kvtest::wide;

// Installed before any test: the conversions this program asks of the
// system, its copy of the library's among them.
class WindowsConversionRules : public ::testing::Environment {
public:
    void SetUp() override { rules = std::make_unique<kvtest::ConversionsAsWindowsDoes>(::GetModuleHandleW(nullptr)); }
    void TearDown() override { rules.reset(); }

private:
    std::unique_ptr<kvtest::ConversionsAsWindowsDoes> rules;
};

[[maybe_unused]] auto* const codePage = ::testing::AddGlobalTestEnvironment(new kvtest::CodePageInForce);
[[maybe_unused]] auto* const conversionRules = ::testing::AddGlobalTestEnvironment(new WindowsConversionRules);

// One way a caller may name a path: UTF-8 (the Java binding's texts), or the
// bytes of the ANSI code page (a C++ caller's).
struct Spelling {
    const char* what;
    std::string (*of)(const std::wstring&);
};

std::string ansiOrEmpty(const std::wstring& text) {
    return kvtest::ansiOnlyBytes(text).value_or(std::string());
}

const Spelling spellings[] = {{"UTF-8", [](const std::wstring& text) { return utf8(text); }},
                              {"ANSI code page", ansiOrEmpty}};

std::map<std::string, DirectoryEntryKind> listing(const std::string& folder) {
    std::map<std::string, DirectoryEntryKind> entries;
    EXPECT_TRUE(kvc::listDirectory(folder, [&](const std::string& name, DirectoryEntryKind kind) {
        entries[name] = kind;
        return true;
    })) << folder;
    return entries;
}

// Every name in a folder of its own under a test folder.
class NonAsciiFolders : public ::testing::Test {
protected:
    std::wstring folderOf(const std::wstring& name) const { return wide(root.path) + name; }

    // What the test folder holds: nothing may have been made beside the
    // folders the test names.
    std::set<std::wstring> rootEntries() const {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW entry{};
        HANDLE search = ::FindFirstFileW((wide(root.path) + L"*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (std::wstring(entry.cFileName) != L"." && std::wstring(entry.cFileName) != L"..") {
                    names.insert(entry.cFileName);
                }
            } while (::FindNextFileW(search, &entry));
            ::FindClose(search);
        }
        return names;
    }

    kvtest::WindowsTempFolder root;
};

TEST_F(NonAsciiFolders, FilesAreListedAndReadByTheirNames) {
    for (const std::wstring& name : kvtest::nonAsciiNames()) {
        kvtest::makeFolder(utf8(folderOf(name)));
        const std::wstring file = folderOf(name) + L"\\" + name + L".xml";
        kvtest::writeFile(utf8(file), "bytes of " + utf8(name));
        for (const Spelling& spelling : spellings) {
            const std::string folder = spelling.of(folderOf(name));
            if (folder.empty()) {
                continue; // the code page cannot spell it
            }
            SCOPED_TRACE(utf8(name) + " in " + spelling.what);
            const auto entries = listing(folder);
            const auto found = entries.find(utf8(name) + ".xml");
            ASSERT_NE(found, entries.end()) << "names are listed in UTF-8";
            EXPECT_EQ(found->second, DirectoryEntryKind::RegularFile);

            kvc::FileView view(nullptr);
            ASSERT_EQ(view.create(spelling.of(file)), 0);
            EXPECT_EQ(std::string(static_cast<const char*>(view.getAddress()), view.getSize()),
                      "bytes of " + utf8(name));
        }
    }
}

// "…\機能" ends in the byte 0x5C in code page 932, but not in "\": the
// separator is judged on the last character. The dictionary search finds the
// same file from a folder given with or without its separator, and names it
// in UTF-8 however the folder was spelled.
TEST_F(NonAsciiFolders, TheDictionarySearchWalksEveryFolderWithOrWithoutItsSeparator) {
    for (const std::wstring& name : kvtest::nonAsciiNames()) {
        const std::wstring folder = folderOf(name);
        kvtest::makeFolder(utf8(folder));
        kvtest::makeFolder(utf8(folder + L"\\" + name));
        const std::wstring file = folder + L"\\" + name + L"\\" + name + L".xml";
        kvtest::writeFile(utf8(file), kvtest::identityDictionaryXml("Dev", "FW-1"));
        for (const Spelling& spelling : spellings) {
            const std::string spelled = spelling.of(folder);
            if (spelled.empty()) {
                continue;
            }
            for (const std::string& start : {spelled, spelled + "\\"}) {
                SCOPED_TRACE(utf8(name) + " in " + spelling.what + (start == spelled ? "" : " with separator"));
                std::string withSeparator = start;
                kvc::appendDirectorySeparator(withSeparator);
                EXPECT_EQ(withSeparator, utf8(folder) + "\\");

                kvc::OdLibraryCore library(*getKelvoraAccessor());
                const auto found = library.findAndLoadCompatibleObjectDictionary("Dev", "FW-1", start, {});
                ASSERT_FALSE(found.hasError()) << found.getError();
                EXPECT_EQ(found.getResult().getXmlFileName().getResult(), utf8(file));
            }
        }
    }
}

// A text that is neither UTF-8 nor text of the ANSI code page names no
// file: the library says so rather than open whatever the bytes might mean.
TEST_F(NonAsciiFolders, ATextThatIsNoTextIsRefused) {
    std::string bytes;
    for (const std::string candidate : {"\x81", "\x82\xFF", "\xFF\xFE\xFD"}) {
        const std::string text = root.path + "x" + candidate;
        if (!kvtest::isValidUtf8(text) && ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                                                static_cast<int>(text.size()), nullptr, 0) == 0) {
            bytes = text;
            break;
        }
    }
    if (bytes.empty()) {
        GTEST_SKIP() << "code page " << ::GetACP() << " reads every byte sequence";
    }
    kvc::FileView view(nullptr);
    EXPECT_EQ(view.create(bytes), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_FALSE(kvc::listDirectory(bytes, [](const std::string&, DirectoryEntryKind) { return true; }));
}

// The log folder under an application-data folder of any name, made there
// and nowhere else, its files rotated there.
TEST_F(NonAsciiFolders, TheLogGoesUnderTheProfileItNames) {
    std::set<std::wstring> made;
    for (const std::wstring& name : kvtest::nonAsciiNames()) {
        SCOPED_TRACE(utf8(name));
        const std::wstring profile = folderOf(name) + L"\\AppData";
        made.insert(name);
        kvtest::AppDataVariable appData(profile.c_str());
        const std::string folder = kvlog::getLogDirectory();
        EXPECT_EQ(folder, utf8(profile) + "\\Velquor\\log\\");
        kvlog::createLogDirectory(folder);
        {
            auto sink = std::make_shared<kvlog::LogFileSink>(folder + "kelvora_test.log", 100, 2);
            spdlog::logger logger("code page test", sink);
            logger.set_pattern("%v");
            for (int i = 0; i < 8; ++i) {
                logger.info("record {:02} of {}", i, utf8(name));
            }
            logger.flush();
        }
        const std::wstring log = profile + L"\\Velquor\\log\\kelvora_test";
        EXPECT_NE(kvtest::readFile(utf8(log + L".log")).find("of " + utf8(name)), std::string::npos);
        EXPECT_TRUE(kvtest::exists(utf8(log + L".1.log")));
    }
    EXPECT_EQ(rootEntries(), made) << "a folder was made under another name";
}

// The module's own file as the system names it, not as the ANSI code page
// would: never a look-alike beside it, never "?".
TEST_F(NonAsciiFolders, TheModuleFileIsNamedWhole) {
    for (const std::wstring& name : kvtest::nonAsciiNames()) {
        SCOPED_TRACE(utf8(name));
        const std::wstring folder = folderOf(name);
        kvtest::makeFolder(utf8(folder));
        kvtest::copyFixture("packet-npcap", "Packet.dll", utf8(folder) + "\\");
        if (const auto lookalike = kvtest::plantableLookalike(folder)) {
            kvtest::makeFolder(utf8(*lookalike));
            kvtest::copyFixture("packet-npcap", "Packet.dll", utf8(*lookalike) + "\\");
        }
        const HMODULE module =
            ::LoadLibraryExW((folder + L"\\Packet.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_NE(module, nullptr) << ::GetLastError();
        const void* inside = reinterpret_cast<const void*>(::GetProcAddress(module, "PacketGetVersion"));
        EXPECT_EQ(pw::moduleFileName(module), utf8(folder + L"\\Packet.dll"));
        EXPECT_EQ(kvc::moduleDirectoryOf(inside), utf8(folder));
        ::FreeLibrary(module);
    }
}

// The packet-capture library is loaded from the folder named and from no
// look-alike of it, and a Win10Pcap there is recognised.
TEST_F(NonAsciiFolders, TheCaptureLibraryComesFromTheFolderNamed) {
    static std::vector<std::string> searched;
    pw::setPacketCaptureSearchFoldersForTesting([] { return searched; });
    for (const std::wstring& name : kvtest::nonAsciiNames()) {
        const std::wstring folder = folderOf(name);
        kvtest::makeFolder(utf8(folder));
        kvtest::copyFixture("wpcap", "wpcap.dll", utf8(folder) + "\\");
        kvtest::copyFixture("packet-npcap", "Packet.dll", utf8(folder) + "\\");
        if (const auto lookalike = kvtest::plantableLookalike(folder)) {
            kvtest::makeFolder(utf8(*lookalike));
            kvtest::copyFixture("wpcap", "wpcap.dll", utf8(*lookalike) + "\\");
            kvtest::copyFixture("packet-npcap", "Packet.dll", utf8(*lookalike) + "\\");
        }
        const std::wstring win10Pcap = folder + L"\\" + name;
        kvtest::makeFolder(utf8(win10Pcap));
        kvtest::copyFixture("packet-win10pcap", "Packet.dll", utf8(win10Pcap) + "\\");
        for (const Spelling& spelling : spellings) {
            const std::string spelled = spelling.of(folder);
            if (spelled.empty()) {
                continue;
            }
            SCOPED_TRACE(utf8(name) + " in " + spelling.what);
            searched = {spelled};
            ASSERT_EQ(pw::acquirePacketCaptureLibrary(), S_OK);
            wchar_t loaded[1024] = {};
            ::GetModuleFileNameW(pw::moduleOf(reinterpret_cast<const void*>(pw::packetCaptureEntryPoints().close)),
                                 loaded, 1024);
            EXPECT_EQ(std::wstring(loaded), folder + L"\\wpcap.dll");
            EXPECT_EQ(pw::releasePacketCaptureLibrary(), S_OK);
            EXPECT_TRUE(pw::isWin10PcapAt(spelling.of(win10Pcap).c_str()));
        }
    }
    pw::setPacketCaptureSearchFoldersForTesting(nullptr);
}

// Texts the system gives in UTF-16 reach the library's callers as UTF-8.
TEST(SystemTexts, ErrorTextsAndAdapterDescriptionsAreUtf8) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER,
                             ERROR_NO_UNICODE_TRANSLATION, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        const std::string expected = kvtest::systemText(code);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(kvc::OsError::getOsErrorText(static_cast<int>(code)), expected);
        char text[512] = {};
        EXPECT_EQ(PlatformGetErrorText(code, text, sizeof text), S_OK);
        EXPECT_EQ(std::string(text), expected);
    }

    HRESULT result = E_FAIL;
    EXPECT_EQ(pw::adapterDescription(L"Ethernet \u4E2D\u6587", L"Contr\u00F4leur \xD83D\xDE00", result),
              u8"Ethernet \u4E2D\u6587 (Contr\u00F4leur \U0001F600)");
    EXPECT_EQ(result, S_OK);
}

// A profile name that no UTF-8 can hold (an unpaired surrogate) names no log
// folder, rather than one with a replacement character in its place.
TEST(SystemTexts, AProfileNameWithoutUtf8NamesNoFolder) {
    kvtest::AppDataVariable appData(L"C:\\Users\\u\xD800x\\AppData");
    EXPECT_EQ(kvlog::getLogDirectory(), ".");
}

int WINAPI failToConvert(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}

// A conversion the system fails leaves the log folder of a variable that
// cannot be read, and ends an adapter scan with the system's error.
TEST(SystemTexts, AFailedConversion) {
    kvtest::AppDataVariable appData(L"C:\\Users\\u\\AppData\\Roaming");
    kvtest::ImportStandIn failing(::GetModuleHandleW(nullptr), "kernel32.dll", "WideCharToMultiByte",
                                  reinterpret_cast<const void*>(&failToConvert));
    EXPECT_EQ(kvlog::getLogDirectory(), ".");
    HRESULT result = S_OK;
    EXPECT_EQ(pw::adapterDescription(L"Ethernet", L"", result), "");
    EXPECT_EQ(result, static_cast<HRESULT>(0x80070000u | ERROR_NO_UNICODE_TRANSLATION));
}

} // namespace
