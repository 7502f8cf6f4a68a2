/*
 * Tells ordinary six-byte hardware addresses from the all-zero and all-FF ones, compares two, and
 * prints one as upper-case hex pairs.
 */
#include "kelvora/net/mac_address.hpp"

#include <cstring>

namespace kvc {

namespace {
constexpr uint8_t ALL_ZERO[6] = {0, 0, 0, 0, 0, 0};
constexpr uint8_t ALL_ONES[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

#if defined(_WIN32)
// Windows writes hardware addresses with hyphens, e.g. "0A-1B-2C-3D-4E-5F".
constexpr char SEPARATOR = '-';
#else
constexpr char SEPARATOR = ':';
#endif
} // namespace

bool isNormalMACAddress(const uint8_t* mac) {
    return mac != nullptr && std::memcmp(mac, ALL_ZERO, 6) != 0 && std::memcmp(mac, ALL_ONES, 6) != 0;
}

bool isSameMAC(const uint8_t* a, const uint8_t* b) {
    // Two null pointers count as the same address; a single null never matches.
    return a == b || (a != nullptr && b != nullptr && std::memcmp(a, b, 6) == 0);
}

std::string castMACToString(const uint8_t* mac) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // Six pairs and five separators make 17 characters; `mac` must point at six bytes, as null is
    // not checked.
    text.reserve(17);
    for (int i = 0; i < 6; ++i) {
        if (i != 0) {
            text += SEPARATOR;
        }
        text += DIGITS[mac[i] >> 4];
        text += DIGITS[mac[i] & 0x0F];
    }
    return text;
}

} // namespace kvc
