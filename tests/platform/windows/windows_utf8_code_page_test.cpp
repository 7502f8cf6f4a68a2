// The narrow texts of the Windows layer in a program whose ANSI code page is
// UTF-8 (its manifest asks for it). Windows refuses a conversion to UTF-8
// that asks for no best fit or names a default character; wine converts
// regardless, so each case runs also with a stand-in that refuses as
// Windows does.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "core/log_directory.hpp"
#include "core/logger.hpp"
#include "platform/windows/adapter_addresses.hpp"
#include "platform/windows/ansi_text.hpp"
#include "windows_test_support.hpp"

namespace {

namespace pw = platform::windows;
using kvtest::AppDataVariable;

// WideCharToMultiByte with the rules Windows documents for UTF-8: flags
// other than WC_ERR_INVALID_CHARS fail with ERROR_INVALID_FLAGS, default
// character arguments with ERROR_INVALID_PARAMETER.
int WINAPI convertAsWindowsDoes(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR buffer, int size,
                                LPCCH defaultChar, LPBOOL usedDefault) {
    const UINT page = codePage == CP_ACP ? ::GetACP() : codePage;
    if (page == CP_UTF8 && (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
        ::SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (page == CP_UTF8 && (defaultChar != nullptr || usedDefault != nullptr)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ::WideCharToMultiByte(codePage, flags, text, length, buffer, size, defaultChar, usedDefault);
}

int WINAPI failToConvert(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}

class ConversionInForce {
public:
    explicit ConversionInForce(pw::WideCharToMultiByteFunction convert) { pw::setWideToAnsiForTesting(convert); }
    ~ConversionInForce() { pw::setWideToAnsiForTesting(nullptr); }
};

const struct {
    const char* what;
    pw::WideCharToMultiByteFunction convert;
} conversions[] = {{"wine's own conversion", nullptr}, {"conversion as Windows does it", convertAsWindowsDoes}};

TEST(Utf8CodePage, TheManifestGivesTheProgramUtf8) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(Utf8CodePage, NarrowTextsHoldEveryCharacter) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
    for (const auto& c : conversions) {
        SCOPED_TRACE(c.what);
        ConversionInForce conversion(c.convert);
        {
            AppDataVariable appData(L"C:\\Users\\\x4E2D\x6587\\AppData\\Roaming");
            EXPECT_EQ(kvlog::getLogDirectory(), u8"C:\\Users\\\u4E2D\u6587\\AppData\\Roaming\\Velquor\\log\\");
        }
        HRESULT result = E_FAIL;
        EXPECT_EQ(pw::adapterDescription(L"Ethernet \x4E2D\x6587", L"NIC \x00E9", result),
                  u8"Ethernet \u4E2D\u6587 (NIC \u00E9)");
        EXPECT_EQ(result, S_OK);
    }
}

// A conversion that fails leaves the log folder of a variable that cannot
// be read, and ends an adapter scan with the system's error.
TEST(Utf8CodePage, AFailedConversion) {
    ConversionInForce conversion(failToConvert);
    AppDataVariable appData(L"C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(kvlog::getLogDirectory(), ".");
    HRESULT result = S_OK;
    EXPECT_EQ(pw::adapterDescription(L"Ethernet", L"", result), "");
    EXPECT_EQ(result, static_cast<HRESULT>(0x80070000u | ERROR_NO_UNICODE_TRANSLATION));
}

// The core logger makes its folder and file under a profile whose name no
// single-byte code page holds.
TEST(Utf8CodePage, TheCoreLogFileGoesUnderAnyProfileName) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
    ConversionInForce conversion(convertAsWindowsDoes);
    kvtest::WindowsTempFolder root;
    const std::wstring profile = std::wstring(root.path.begin(), root.path.end()) + L"\x4E2D\x6587";
    AppDataVariable appData(profile.c_str());
    auto logger = kvlog::Logger::getLogger("kelvora_core");
    ASSERT_NE(logger, nullptr);
    logger->error("a record");
    logger->flush();
    const std::wstring file = profile + L"\\Velquor\\log\\kelvora_core.log";
    EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string text = kvtest::readFile(root.path + u8"\u4E2D\u6587\\Velquor\\log\\kelvora_core.log");
    EXPECT_NE(text.find("] [E] a record\r\n"), std::string::npos) << text;
}

} // namespace
