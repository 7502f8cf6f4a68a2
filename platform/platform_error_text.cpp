#include <cstdio>
#include <cstring>

#include "kelvora/platform/kvcom.hpp"
#include "platform/errno_text.hpp"

namespace {

bool hasErrnoFacility(uint32_t code) {
    const uint32_t facility = (code >> 16) & 0x1FFF;
    return facility == 4 || facility == 7 || facility == 8;
}

} // namespace

HRESULT PlatformGetErrorText(uint32_t code, char* buffer, size_t length) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    if (length == 0) {
        return E_INVALIDARG;
    }
    buffer[0] = '\0';
    if (code == 0) {
        return S_OK;
    }
    if (length < 32) {
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    const auto signedCode = static_cast<int32_t>(code);
    std::string text;
    try {
        if (signedCode >= 0) {
            text = platform::posix::errnoText(signedCode);
        } else if ((code & 0xFFFF) != 0 && hasErrnoFacility(code)) {
            text = platform::posix::errnoText(static_cast<int16_t>(code & 0xFFFF));
        }
    } catch (...) {
        text.clear();
    }
    if (!text.empty()) {
        if (text.size() >= length) {
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return S_OK;
    }
    if (signedCode >= 0) {
        std::snprintf(buffer, length, "OS error code %d.", signedCode);
    } else {
        std::snprintf(buffer, length, "OS result 0x%8X.", code);
    }
    return S_OK;
}
