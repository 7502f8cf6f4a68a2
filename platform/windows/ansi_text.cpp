// Texts from the wide functions of the system for the narrow ones.
#include "platform/windows/ansi_text.hpp"

namespace platform::windows {

namespace {
WideCharToMultiByteFunction convertWide = ::WideCharToMultiByte;
} // namespace

int wideToAnsi(const wchar_t* text, int length, char* buffer, int size, MissingCharacter missing) {
    // For UTF-8 the system fails the call unless the flags are 0 (or
    // WC_ERR_INVALID_CHARS) and both default-character arguments are null,
    // also when it is asked for as CP_ACP.
    if (::GetACP() == CP_UTF8 || missing == MissingCharacter::SystemChoice) {
        return convertWide(CP_ACP, 0, text, length, buffer, size, nullptr, nullptr);
    }
    return convertWide(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, buffer, size, "?", nullptr);
}

void setWideToAnsiForTesting(WideCharToMultiByteFunction convert) {
    convertWide = convert != nullptr ? convert : ::WideCharToMultiByte;
}

} // namespace platform::windows
