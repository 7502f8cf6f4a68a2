#include "core/exact_path.hpp"

namespace kvc {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// U+D800..U+DFFF in the three bytes UTF-8 would give them: ED, A0..BF,
// 80..BF. Shorter runs are left alone (on Windows they are ANSI text).
bool isEncodedSurrogate(std::string_view text, size_t at) {
    if (at + 2 >= text.size()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    return lead == 0xED && second >= 0xA0 && second <= 0xBF && isContinuation(third);
}

} // namespace

bool isExactPath(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\0' || isEncodedSurrogate(path, i)) {
            return false;
        }
    }
    return true;
}

} // namespace kvc
