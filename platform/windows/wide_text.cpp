// The one seam between the library's UTF-8 texts and the system's UTF-16.
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace platform::windows {

namespace {

// MB_ERR_INVALID_CHARS is the one flag Windows takes for UTF-8 besides 0;
// with it a text that is not of the code page fails instead of being read
// with replacement characters.
bool convertToWide(UINT codePage, const std::string& text, std::wstring& wide) {
    const int length = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    wide.assign(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, &wide[0], needed) != needed) {
        wide.clear();
        return false;
    }
    return true;
}

// WC_ERR_INVALID_CHARS is the one flag Windows takes for UTF-8 besides 0,
// and no default character may be named.
bool convertToUtf8(DWORD flags, const wchar_t* text, size_t length, std::string& utf8) {
    utf8.clear();
    if (length == 0) {
        return true;
    }
    if (length > static_cast<size_t>(INT_MAX)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int count = static_cast<int>(length);
    const int needed = ::WideCharToMultiByte(CP_UTF8, flags, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return false;
    }
    utf8.assign(static_cast<size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_UTF8, flags, text, count, &utf8[0], needed, nullptr, nullptr) != needed) {
        utf8.clear();
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

bool toWide(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    if (convertToWide(CP_UTF8, text, wide) || convertToWide(CP_ACP, text, wide)) {
        return true;
    }
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

bool toUtf8(const wchar_t* text, size_t length, std::string& utf8) {
    return convertToUtf8(0, text, length, utf8);
}

bool nameToUtf8(const wchar_t* name, size_t length, std::string& utf8) {
    return convertToUtf8(WC_ERR_INVALID_CHARS, name, length, utf8);
}

std::wstring widePath(const std::string& text) {
    std::wstring wide;
    if (!toWide(text, wide)) {
        throw std::invalid_argument("the path is neither UTF-8 nor text of the ANSI code page");
    }
    return wide;
}

std::string utf8Text(const std::wstring& text) {
    std::string utf8;
    if (!toUtf8(text.data(), text.size(), utf8)) {
        throw std::runtime_error("a text of the system cannot be converted to UTF-8 (error " +
                                 std::to_string(::GetLastError()) + ")");
    }
    return utf8;
}

bool endsWithSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

} // namespace platform::windows
