/*
 * Turns an error code into text. PlatformGetErrorText writes the system's text, or a numeric
 * fallback, into a caller's buffer, and renderPlatformErrorText calls it again with a larger
 * buffer until the text fits.
 */
#include "platform/platform_error_text.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "kelvora/platform/kvcom.hpp"
#include "platform/system_error_text.hpp"

HRESULT PlatformGetErrorText(uint32_t code, char* buffer, size_t length) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    if (length == 0) {
        return E_INVALIDARG;
    }
    buffer[0] = '\0';
    // Code 0 gives an empty string with S_OK.
    if (code == 0) {
        return S_OK;
    }
    // 32 bytes hold either fallback line, so the fallback itself never needs to report an
    // insufficient buffer.
    if (length < 32) {
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    std::string text;
    const HRESULT looked = platform::systemErrorText(code, text);
    if (KV_FAILED(looked)) {
        return looked;
    }
    if (!text.empty()) {
        if (text.size() >= length) {
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return S_OK;
    }
    const auto signedCode = static_cast<int32_t>(code);
    // Codes with the top bit clear print in decimal, e.g. 5 prints as "OS error code 5."; all
    // others print in hex.
    if (signedCode >= 0) {
        std::snprintf(buffer, length, "OS error code %d.", signedCode);
    } else {
        std::snprintf(buffer, length, "OS result 0x%8X.", code);
    }
    return S_OK;
}

namespace platform {

HRESULT renderPlatformErrorText(uint32_t code, std::string& text) {
    constexpr size_t STEP = 256;
    std::string rendered(STEP, '\0');
    HRESULT result;
    // Loops only while the buffer is too small, trying 256 bytes, then 512, and so on until the
    // text fits.
    while ((result = PlatformGetErrorText(code, rendered.data(), rendered.size())) == STRSAFE_E_INSUFFICIENT_BUFFER) {
        rendered.resize(rendered.size() + STEP);
    }
    text = result < 0 ? "" : rendered.c_str();
    return result < 0 ? result : S_OK;
}

} // namespace platform
