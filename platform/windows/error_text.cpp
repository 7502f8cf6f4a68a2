/*
 * Turns a system error code into its message text in UTF-8, trimming trailing blanks and line
 * ends; empty when anything fails.
 */
#include "platform/windows/error_text.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

std::string systemMessage(uint32_t code) {
    wchar_t text[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    LANG_USER_DEFAULT, text, 512, nullptr);
    // Any character at or below a space counts, so the appended line end goes.
    while (length > 0 && text[length - 1] <= L' ') {
        --length;
    }
    std::string message;
    return toUtf8(text, length, message) ? message : std::string();
}

} // namespace platform::windows
