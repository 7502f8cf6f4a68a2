// The log folder, the dictionary search's directory listing and the module
// folder on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/log_directory.hpp"
#include "core/log_file_sink.hpp"
#include "core/logger.hpp"
#include "core/module_directory.hpp"
#include "od/directory_listing.hpp"
#include "platform/windows/directory_listing.hpp"
#include "platform/windows/module_path.hpp"
#include "code_page_texts.hpp"
#include "windows_test_support.hpp"

namespace {

using kvc::DirectoryEntryKind;
using kvtest::AppDataVariable;

TEST(WindowsLogFolder, UnderTheApplicationDataFolder) {
    // getLogDirectory appends "Velquor\log\" to the folder given as the application data variable,
    // ending with a backslash.
    AppDataVariable appData(L"C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(kvlog::getLogDirectory(), "C:\\Users\\u\\AppData\\Roaming\\Velquor\\log\\");
}

TEST(WindowsLogFolder, WithoutTheVariableTheCurrentFolder) {
    // Without the variable the answer is ".", the current folder, with no trailing separator.
    AppDataVariable appData(nullptr);
    EXPECT_EQ(kvlog::getLogDirectory(), ".");
}

// A profile named outside the ANSI code page in force (chosen by that code
// page: 中文 is inside 932) names its log folder all the same.
TEST(WindowsLogFolder, AProfileNamedOutsideTheAnsiCodePage) {
    kvtest::WindowsTempFolder root;
    // root.path ends in a backslash, so the name outside the code page is appended directly.
    const std::wstring profile = kvtest::wide(root.path) + kvtest::nameOutsideTheAnsiCodePage() + L"\\AppData";
    AppDataVariable appData(profile.c_str());
    const std::string folder = kvlog::getLogDirectory();
    // The folder comes back as the profile in UTF-8. Creating it and then looking it up through
    // the wide API shows that the UTF-8 path reached the right name.
    EXPECT_EQ(folder, kvtest::utf8(profile) + "\\Velquor\\log\\");
    kvlog::createLogDirectory(folder);
    EXPECT_NE(::GetFileAttributesW((profile + L"\\Velquor\\log").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsLogFolder, CreatesEveryMissingFolder) {
    kvtest::WindowsTempFolder root;
    // Both kinds of separator are mixed in one path, and every level from "a" down to "log" is
    // missing at first.
    const std::string folder = root / "a\\b/c\\Velquor\\log\\";
    kvlog::createLogDirectory(folder);
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    kvlog::createLogDirectory(folder); // already there: nothing to do
    EXPECT_NE(::GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The core logger writes its file there, with Windows line ends.
TEST(WindowsLogFolder, TheCoreLogFileGoesThere) {
    kvtest::WindowsTempFolder root;
    // With the variable pointing at root, getLogger("kelvora_core") writes under root\Velquor\log.
    // The flush puts the record on disk before the file is read.
    AppDataVariable appData(kvtest::wide(root.path).c_str());
    auto logger = kvlog::Logger::getLogger("kelvora_core");
    ASSERT_NE(logger, nullptr);
    logger->error("a record");
    logger->flush();
    const std::string text = kvtest::readFile(root / "Velquor\\log\\kelvora_core.log");
    EXPECT_NE(text.find("] [E] a record\r\n"), std::string::npos) << text;
}

// The log file: rotation by renaming over older files, and refusal of
// anything but a file on disk, without writing through it or blocking.
class WindowsLogFile : public ::testing::Test {
protected:
    // Each sink has a 100-byte limit and keeps 2 older files. The pattern "%v" writes only the
    // message, so a record is its 19 characters plus "\r\n", 21 bytes. The error handler collects
    // errors instead of letting spdlog print them, so a test can require that none came.
    std::shared_ptr<spdlog::logger> loggerOn(const std::string& path) {
        auto logger =
            std::make_shared<spdlog::logger>("file test", std::make_shared<kvlog::LogFileSink>(path, 100, 2));
        logger->set_pattern("%v");
        logger->set_error_handler([this](const std::string& message) { errors.push_back(message); });
        return logger;
    }

    kvtest::WindowsTempFolder root;
    // logPath is built from root, so root must stay declared before it.
    const std::string logPath = root / "test.log";
    std::vector<std::string> errors;
};

// Four records make 84 bytes, and a fifth would pass 100, so each file holds four. The 16 records
// end as 12–15 in the current file, 8–11 in test.1.log and 4–7 in test.2.log, which replaces the
// stale one. Records 0–3 are gone, and with only 2 older files kept no test.3.log appears.
TEST_F(WindowsLogFile, RotatesOverOlderFiles) {
    kvtest::writeFile(root / "test.2.log", "stale");
    auto logger = loggerOn(logPath);
    for (int i = 0; i < 16; ++i) {
        logger->info("record number {:05}", i);
    }
    logger->flush();
    logger.reset();
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Four records of 21 bytes with their "\r\n" fit into 100.
    EXPECT_EQ(kvtest::readFile(logPath).substr(0, 21), "record number 00012\r\n");
    EXPECT_EQ(kvtest::readFile(root / "test.1.log").substr(0, 19), "record number 00008");
    EXPECT_EQ(kvtest::readFile(root / "test.2.log").substr(0, 19), "record number 00004");
    EXPECT_EQ(::GetFileAttributesA((root / "test.3.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// When the oldest file cannot be removed (a folder holds its name), nothing
// is moved: the file keeps every record past its limit and says once why,
// in the system's own words.
TEST_F(WindowsLogFile, KeepsEveryRecordWhenTheOldestFileCannotBeRemoved) {
    // A folder named test.2.log cannot be removed, so nothing is rotated and test.1.log keeps
    // "older".
    kvtest::writeFile(root / "test.1.log", "older");
    kvtest::makeFolder(root / "test.2.log");
    auto logger = loggerOn(logPath);
    for (int i = 0; i < 6; ++i) {
        logger->info("record number {:05}", i);
    }
    logger.reset();
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Records 0 to 3 filled the file; record 4 did not fit.
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        // The notice comes just before record 4, the first that did not fit. It comes only once,
        // although record 5 is past the limit too.
        if (i == 4) {
            expected += "The log file \"" + logPath + "\" cannot be rotated (cannot remove " + (root / "test.2.log") +
                        ": " + kvtest::systemText(ERROR_ACCESS_DENIED) +
                        "); it grows past 100 bytes until it can.\r\n";
        }
        expected += "record number 0000" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(kvtest::readFile(logPath), expected);
    EXPECT_EQ(kvtest::readFile(root / "test.1.log"), "older");
    EXPECT_NE(::GetFileAttributesA((root / "test.2.log").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Each case puts something at the path that is not a regular file, and the sink's constructor must
// throw. Afterwards the pipe must hold no byte and the victim its text, showing that nothing was
// written through a pipe or a link.
TEST_F(WindowsLogFile, RefusesWhatIsNotAFileOnDisk) {
    const std::string victim = root / "victim";
    kvtest::writeFile(victim, "precious");
    const std::string pipeName = "\\\\.\\pipe\\kv_log_test_" + std::to_string(::GetCurrentProcessId());
    HANDLE pipe = ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0,
                                     4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const struct {
        const char* what;
        std::string path;
        // When a plant returns false, the message prints the last error that explains why.
        std::function<bool()> plant; // false: this system cannot make it
    } cases[] = {
        {"folder", logPath, [&] { return ::CreateDirectoryA(logPath.c_str(), nullptr) != 0; }},
        {"device", "NUL", [] { return true; }},
        {"pipe with a reader", pipeName, [] { return true; }},
        // wine answers success without making a link: then the case is left out.
        {"link to a file", logPath,
         [&] {
             ::CreateSymbolicLinkA(logPath.c_str(), victim.c_str(), 0);
             // The case counts only if a reparse point really stands at the path.
             const DWORD attributes = ::GetFileAttributesA(logPath.c_str());
             return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant()) {
            std::printf("cannot make a %s here (error %lu): case left out\n", c.what, ::GetLastError());
            continue;
        }
        // After each case the folder or file at logPath is removed so the next case starts clean.
        // For NUL and the pipe these calls find nothing there.
        EXPECT_THROW(kvlog::LogFileSink(c.path, 100, 3), spdlog::spdlog_ex);
        ::RemoveDirectoryA(logPath.c_str());
        ::DeleteFileA(logPath.c_str());
    }
    char byte = 0;
    DWORD read = 0;
    // The pipe is in PIPE_NOWAIT mode, so this read returns at once. It must not deliver a byte.
    EXPECT_FALSE(::ReadFile(pipe, &byte, 1, &read, nullptr) && read > 0) << "something was written into the pipe";
    ::CloseHandle(pipe);
    EXPECT_EQ(kvtest::readFile(victim), "precious");
}

// Collects every entry with its kind and requires listDirectory to report success. The callback
// returns true so the listing goes on to the end.
std::map<std::string, DirectoryEntryKind> listing(const std::string& folder) {
    std::map<std::string, DirectoryEntryKind> entries;
    EXPECT_TRUE(kvc::listDirectory(folder, [&](const std::string& name, DirectoryEntryKind kind) {
        entries[name] = kind;
        return true;
    }));
    return entries;
}

// Names keep their case and no extension is filtered. Hidden and system files are listed, a folder
// named like a file is a Directory, and "." and ".." are reported too.
TEST(WindowsDirectoryListing, KindsOfEntries) {
    kvtest::WindowsTempFolder root;
    kvtest::writeFile(root / "DEVICE.XML", "x");
    kvtest::writeFile(root / "a.xml.bak", "x");
    kvtest::writeFile(root / "hidden.xml", "x");
    ::SetFileAttributesA((root / "hidden.xml").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ::CreateDirectoryA((root / "x.xml").c_str(), nullptr);
    const auto entries = listing(root.path);
    EXPECT_EQ(entries.at("DEVICE.XML"), DirectoryEntryKind::RegularFile);
    EXPECT_EQ(entries.at("a.xml.bak"), DirectoryEntryKind::RegularFile);
    EXPECT_EQ(entries.at("hidden.xml"), DirectoryEntryKind::RegularFile);
    EXPECT_EQ(entries.at("x.xml"), DirectoryEntryKind::Directory);
    EXPECT_EQ(entries.count("."), 1u);
    EXPECT_EQ(entries.count(".."), 1u);
}

TEST(WindowsDirectoryListing, WithOrWithoutTrailingSeparator) {
    kvtest::WindowsTempFolder root;
    kvtest::writeFile(root / "a.xml", "x");
    // bare is the same folder without its trailing separator. Both forms must list alike, and a
    // missing folder returns false.
    const std::string bare = root.path.substr(0, root.path.size() - 1);
    EXPECT_EQ(listing(bare), listing(root.path));
    EXPECT_FALSE(kvc::listDirectory(root / "missing", [](const std::string&, DirectoryEntryKind) { return true; }));
}

TEST(WindowsDirectoryListing, StopsWhenAskedAndClosesItsSearch) {
    kvtest::WindowsTempFolder root;
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
        kvtest::writeFile(root / name, "x");
    }
    int visits = 0;
    // The callback returns false on its second entry. The listing stops there and still reports
    // true. An exception thrown by the callback reaches the caller.
    EXPECT_TRUE(kvc::listDirectory(root.path, [&](const std::string&, DirectoryEntryKind) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
    EXPECT_THROW(kvc::listDirectory(root.path, [](const std::string&, DirectoryEntryKind) -> bool { throw 1; }), int);
    // No search is left open on the folder: it can be removed.
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
        ::DeleteFileA((root / name).c_str());
    }
    // Removing the folder succeeds only if neither the early stop nor the exception left a search
    // handle open on it.
    EXPECT_TRUE(::RemoveDirectoryA(root.path.c_str()));
    HANDLE handle = nullptr;
    platform::windows::closeFindHandle(handle); // a null handle is left alone
    EXPECT_EQ(handle, nullptr);
}

TEST(WindowsModuleFolder, FolderOfTheModuleFile) {
    const std::string program = platform::windows::moduleFileName(nullptr);
    ASSERT_FALSE(program.empty());
    // The address of a function in this program gives the folder of the module holding it, here
    // the executable, with no trailing backslash.
    const std::string folder = kvc::moduleDirectoryOf(reinterpret_cast<const void*>(&kvc::moduleDirectoryOf));
    EXPECT_EQ(folder, program.substr(0, program.find_last_of('\\')));
}

// parentFolder cuts at the last separator of either kind. After a drive letter it keeps the
// backslash, so "C:\" stays a root. A bare name gives "".
TEST(WindowsModuleFolder, ParentFolders) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {{"C:\\app\\bin\\lib.dll", "C:\\app\\bin"}, {"C:\\lib.dll", "C:\\"}, {"C:/app/lib.dll", "C:/app"},
                 {"\\\\server\\share\\lib.dll", "\\\\server\\share"}, {"lib.dll", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::windows::parentFolder(c.path), c.parent) << c.path;
    }
}

} // namespace
