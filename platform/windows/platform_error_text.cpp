// Windows body of PlatformGetErrorText: the system formats Windows error
// numbers and result codes alike, so no facility is taken apart.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kelvora/platform/kvcom.hpp"
#include "platform/windows/error_text.hpp"

HRESULT PlatformGetErrorText(uint32_t code, char* buffer, size_t length) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    if (length == 0) {
        return E_INVALIDARG;
    }
    // Emptied first, so every failure below still leaves a terminated empty string, and code 0
    // yields that empty text with S_OK.
    buffer[0] = '\0';
    if (code == 0) {
        return S_OK;
    }
    // The longest fallback, "OS error code 2147483647.", takes 26 bytes with its terminator, so a
    // buffer that passes this test always holds either fallback text.
    if (length < 32) {
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    std::string text;
    try {
        text = platform::windows::systemMessage(code);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The message needs one byte beyond its length for the terminator: 40 characters need a length
    // of at least 41.
    if (text.size() >= length) {
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    if (!text.empty()) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return S_OK;
    }
    if (static_cast<int32_t>(code) < 0) {
        std::snprintf(buffer, length, "OS result 0x%8X.", static_cast<unsigned>(code));
    } else {
        std::snprintf(buffer, length, "OS error code %d.", static_cast<int>(code));
    }
    return S_OK;
}
