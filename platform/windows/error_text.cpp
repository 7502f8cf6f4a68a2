#include "platform/windows/error_text.hpp"

#include <windows.h>

namespace platform::windows {

std::string systemMessage(uint32_t code) {
    char text[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    LANG_USER_DEFAULT, text, sizeof(text), nullptr);
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 0x20) {
        --length;
    }
    return std::string(text, length);
}

} // namespace platform::windows
