// POSIX body of systemErrorText: error numbers, and result codes whose
// facility carries an errno value.
#include "platform/system_error_text.hpp"

#include "platform/errno_text.hpp"

namespace platform {

namespace {

bool hasErrnoFacility(uint32_t code) {
    const uint32_t facility = (code >> 16) & 0x1FFF;
    return facility == 4 || facility == 7 || facility == 8;
}

} // namespace

HRESULT systemErrorText(uint32_t code, std::string& text) {
    const auto signedCode = static_cast<int32_t>(code);
    try {
        if (signedCode >= 0) {
            text = posix::errnoText(signedCode);
        } else if ((code & 0xFFFF) != 0 && hasErrnoFacility(code)) {
            text = posix::errnoText(static_cast<int16_t>(code & 0xFFFF));
        }
    } catch (...) {
        // No text: the caller falls back to the number.
        text.clear();
    }
    return S_OK;
}

} // namespace platform
