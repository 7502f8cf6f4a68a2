// Windows error numbers and texts, PlatformGetErrorText and file views.
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/file_view.hpp"
#include "core/os_error.hpp"
#include "fixtures/capture_logger.hpp"
#include "import_stand_in.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "platform/ethernet_api_srv.hpp"
#include "platform/ethernet_socket.hpp"
#include "windows_test_support.hpp"

namespace {

using kvc::KvcErrorCode;
using kvc::OsError;

TEST(WindowsOsError, MapsWindowsErrorNumbersToErrorCodes) {
    const struct {
        int error;
        KvcErrorCode code;
    } cases[] = {
        {0, KvcErrorCode::Success},
        {1, KvcErrorCode::InvalidState},
        {2, KvcErrorCode::ResourceNotFound},
        {3, KvcErrorCode::ResourceNotFound}, // a missing folder on the way
        {55, KvcErrorCode::ResourceNotFound},
        {232, KvcErrorCode::ResourceNotFound},
        {5, KvcErrorCode::AccessDenied},
        {8, KvcErrorCode::OutOfMemory},
        {14, KvcErrorCode::OutOfMemory},
        {32, KvcErrorCode::ResourceUnavailable},
        {33, KvcErrorCode::ResourceUnavailable},
        {87, KvcErrorCode::InvalidArgument},
        {995, KvcErrorCode::OperationAborted},
        {1223, KvcErrorCode::OperationAborted},
        {1460, KvcErrorCode::Timeout},
        {6, KvcErrorCode::GeneralError},
        {4306, KvcErrorCode::GeneralError},
        {-1, KvcErrorCode::GeneralError},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsError::castOsErrorToErrorCode(c.error), c.code) << c.error;
    }
}

// Texts for known numbers come from the system. Numbers the system has no text for, positive or
// negative, come back as "OS error code N." with N as a signed decimal, as -5 shows.
TEST(WindowsOsError, TextsComeFromTheSystemWithoutTheirLineEnd) {
    const std::string text = OsError::getOsErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    // The last character must be above a space, so any trailing "\r\n" or blank in the system's
    // text is cut off before the text is returned.
    EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20) << text;
    EXPECT_EQ(OsError::getOsErrorText(12345), "OS error code 12345.");
    EXPECT_EQ(OsError::getOsErrorText(-5), "OS error code -5.");
}

// One call yields three things: the mapped code, the raw number as the extended code
// (ERROR_PATH_NOT_FOUND gives ResourceNotFound and 3), and the system text. Zero yields a result
// without an error.
TEST(WindowsOsError, ResultCarriesCodeNumberAndText) {
    const kvc::ResultVoid missing = OsError::castOsErrorToResult(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(missing.getErrorCode(), KvcErrorCode::ResourceNotFound);
    EXPECT_EQ(missing.getExErrorCode(), 3u);
    EXPECT_EQ(missing.getError(), OsError::getOsErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(OsError::castOsErrorToResult(0).hasError());
}

TEST(WindowsOsError, LastErrorIsTheThreadsWindowsError) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    // getLastError reads the calling thread's last error, so the value set on this thread just
    // before is the value it returns.
    EXPECT_EQ(OsError::getLastError(), ERROR_SHARING_VIOLATION);
}

// The arguments are checked before any formatting: a null buffer gives E_POINTER and a size of
// zero gives E_INVALIDARG.
TEST(WindowsPlatformErrorText, ArgumentsAndBufferSizes) {
    char buffer[64];
    EXPECT_EQ(PlatformGetErrorText(5, nullptr, 64), E_POINTER);
    EXPECT_EQ(PlatformGetErrorText(0, buffer, 0), E_INVALIDARG);
    // The buffer is filled with 'x' first, so the empty string checked next can only come from
    // this call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PlatformGetErrorText(0, buffer, 1), S_OK);
    EXPECT_STREQ(buffer, "");
    // The text of error 5 fits neither 16 nor 31 bytes. The call reports
    // STRSAFE_E_INSUFFICIENT_BUFFER rather than handing back a cut text.
    EXPECT_EQ(PlatformGetErrorText(5, buffer, 16), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(PlatformGetErrorText(5, buffer, 31), STRSAFE_E_INSUFFICIENT_BUFFER);
}

// A plain error number and a result code carrying the same error give the same system text.
// Anything the system cannot format falls back to one of two forms: the number in decimal, or the
// result code as eight upper-case hex digits.
TEST(WindowsPlatformErrorText, SystemTextsAndFallbacks) {
    char buffer[512];
    ASSERT_EQ(PlatformGetErrorText(ERROR_ACCESS_DENIED, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), OsError::getOsErrorText(ERROR_ACCESS_DENIED));
    // Result codes are the system's to format, facility and all.
    ASSERT_EQ(PlatformGetErrorText(0x80070005u, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), OsError::getOsErrorText(ERROR_ACCESS_DENIED));
    ASSERT_EQ(PlatformGetErrorText(12345, buffer, sizeof buffer), S_OK);
    EXPECT_STREQ(buffer, "OS error code 12345.");
    ASSERT_EQ(PlatformGetErrorText(0x8004FFFFu, buffer, sizeof buffer), S_OK);
    EXPECT_STREQ(buffer, "OS result 0x8004FFFF.");
}

// The system's text in a language whose characters take three bytes each in
// UTF-8: 300 of them, 900 bytes, longer than any text wine has of its own.
const std::wstring LONG_SYSTEM_TEXT = std::wstring(300, L'\x30A8') + L"\r\n";

DWORD WINAPI longSystemText(DWORD, LPCVOID, DWORD, DWORD, LPWSTR buffer, DWORD size, va_list*) {
    // size counts wide characters. The text is 302 of them with its "\r\n", so any size up to 302
    // fails, and 512 among them.
    if (size <= LONG_SYSTEM_TEXT.size()) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, LONG_SYSTEM_TEXT.c_str(), (LONG_SYSTEM_TEXT.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(LONG_SYSTEM_TEXT.size());
}

// A raw Ethernet socket that only fails, with the platform error given.
class FailedSocket : public platform::any::EthernetSocket {
public:
    // The number stored here is the one whose description the test asks for. Every internal
    // operation fails without setting anything, so that number stays put.
    explicit FailedSocket(int error) { setPlatformError(error); }
    bool isConnected() const override { return false; }

protected:
    bool internalConnect(const platform::any::_ETHERNET_CONNECT_PARAMS&) override { return false; }
    bool internalDisconnect() override { return false; }
    bool internalRead(void*, uint32_t, uint32_t*) override { return false; }
    bool internalWrite(const void*, uint32_t, uint32_t*) override { return false; }
};

// A socket's error text comes back whole however long the system's text is,
// never empty for want of room.
TEST(WindowsPlatformErrorText, ASocketsErrorTextLongerThan512BytesComesBackWhole) {
    kvtest::ImportStandIn standIn(::GetModuleHandleW(nullptr), "kernel32.dll", "FormatMessageW",
                                  reinterpret_cast<const void*>(&longSystemText));
    // The expected text is the 300 characters in UTF-8, 900 bytes, without the system's "\r\n".
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        expected += "\xE3\x82\xA8";
    }
    FailedSocket socket(ERROR_ACCESS_DENIED);
    EXPECT_EQ(socket.getLastErrorDesc(), expected);

    size_t needed = 0;
    // A null buffer of size 0 only asks for the size needed: 900 bytes plus the terminator, 901.
    EXPECT_EQ(ethernetGetLastErrorDesc(&socket, nullptr, 0, &needed), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, expected.size() + 1);
    // A buffer of exactly the size needed is enough. It starts as 'x's, so a missing terminator
    // would fail the comparison.
    std::string copied(needed, 'x');
    EXPECT_EQ(ethernetGetLastErrorDesc(&socket, copied.data(), copied.size(), &needed), S_OK);
    EXPECT_STREQ(copied.c_str(), expected.c_str());
}

// Each test gets a fresh temporary folder and a logger whose records can be read back as text.
class WindowsFileView : public ::testing::Test {
protected:
    kvtest::WindowsTempFolder folder;
    kvtest::CaptureLogger log;
};

// create returns 0 on success, maps all 19 bytes, and logs both the attempt and the size it
// mapped.
TEST_F(WindowsFileView, MapsTheWholeFile) {
    const std::string path = folder / "dictionary.xml";
    kvtest::writeFile(path, "<objectDictionary/>");
    kvc::FileView view(log.logger);
    ASSERT_EQ(view.create(path), 0);
    ASSERT_EQ(view.getSize(), 19u);
    EXPECT_EQ(std::string(static_cast<const char*>(view.getAddress()), 19), "<objectDictionary/>");
    EXPECT_NE(log.text().find("Trying to map the file \"" + path + "\"."), std::string::npos);
    EXPECT_NE(log.text().find("19 byte(s) from the file \"" + path + "\" mapped at"), std::string::npos);
}

// A missing file returns the Windows number itself (2), leaves no address, and logs the number
// with the system's text. A missing folder on the way gives ERROR_PATH_NOT_FOUND instead.
TEST_F(WindowsFileView, MissingFileGivesItsNumberAndLogsTheSystemsText) {
    kvc::FileView view(log.logger);
    const std::string path = folder / "missing.xml";
    EXPECT_EQ(view.create(path), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(view.getAddress(), nullptr);
    EXPECT_NE(log.text().find("Failed to open the file \"" + path + "\". Error: 2 " +
                              OsError::getOsErrorText(ERROR_FILE_NOT_FOUND)),
              std::string::npos)
        << log.text();
    EXPECT_EQ(view.create(folder / "no-folder\\missing.xml"), ERROR_PATH_NOT_FOUND);
}

// An empty file is refused with 4306 and leaves size and address at zero. The open with no sharing
// below fails if any handle on the file is still open.
TEST_F(WindowsFileView, EmptyFileGives4306AndHoldsNothing) {
    const std::string path = folder / "empty.xml";
    kvtest::writeFile(path, "");
    kvc::FileView view(log.logger);
    EXPECT_EQ(view.create(path), 4306);
    EXPECT_EQ(view.getAddress(), nullptr);
    EXPECT_EQ(view.getSize(), 0u);
    EXPECT_NE(log.text().find("cannot be mapped because it is empty."), std::string::npos);
    // Nothing of the file is held: it can be opened without sharing.
    HANDLE exclusive = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    ::CloseHandle(exclusive);
}

// A second create drops the first file before mapping the second, and the size becomes 11. The
// first file must then open with no sharing, which the system refuses while another handle stays
// open on it. A null logger is accepted.
TEST_F(WindowsFileView, CreatingAgainReleasesTheFirstFile) {
    const std::string first = folder / "first.xml";
    const std::string second = folder / "second.xml";
    kvtest::writeFile(first, "first");
    kvtest::writeFile(second, "second file");
    kvc::FileView view(nullptr);
    ASSERT_EQ(view.create(first), 0);
    ASSERT_EQ(view.create(second), 0);
    EXPECT_EQ(view.getSize(), 11u);
    HANDLE exclusive = ::CreateFileA(first.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << "the first file is still held";
    ::CloseHandle(exclusive);
}

TEST_F(WindowsFileView, AMappedFileCannotBeTruncated) {
    // Why Windows keeps the mapping: the bytes cannot vanish under a reader.
    const std::string path = folder / "mapped.xml";
    kvtest::writeFile(path, "some bytes");
    kvc::FileView view(nullptr);
    ASSERT_EQ(view.create(path), 0);
    // If the system refuses to open the mapped file for writing at all, only the read through the
    // view is checked.
    HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        EXPECT_FALSE(::SetEndOfFile(writer));
        ::CloseHandle(writer);
    }
    EXPECT_EQ(std::string(static_cast<const char*>(view.getAddress()), view.getSize()), "some bytes");
}

// destroy on an empty view does nothing. After destroy, address and size are back to zero. A view
// still holding the file must let go of it at the end of its scope, which the delete that follows
// proves.
TEST_F(WindowsFileView, DestroyAndDestructionReleaseEverything) {
    const std::string path = folder / "file.xml";
    kvtest::writeFile(path, "bytes");
    {
        kvc::FileView view(nullptr);
        view.destroy(); // nothing held: nothing happens
        ASSERT_EQ(view.create(path), 0);
        view.destroy();
        EXPECT_EQ(view.getAddress(), nullptr);
        EXPECT_EQ(view.getSize(), 0u);
        ASSERT_EQ(view.create(path), 0);
    }
    EXPECT_TRUE(::DeleteFileA(path.c_str()));
}

TEST_F(WindowsFileView, AFolderIsRefused) {
    kvc::FileView view(nullptr);
    // The temporary folder itself is passed, so create must fail with a nonzero number and no
    // address.
    EXPECT_NE(view.create(folder.path), 0);
    EXPECT_EQ(view.getAddress(), nullptr);
}

} // namespace
