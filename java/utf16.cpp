/*
 * Converts text between UTF-8 and UTF-16. Each direction decodes its input into one char32_t code
 * point at a time and passes it to the private encoder for the other form. Malformed UTF-8 becomes
 * U+FFFD. An unpaired UTF-16 surrogate also becomes U+FFFD, or is kept with a trailing NUL when
 * the caller's LoneSurrogate asks for that.
 */
#include "java/utf16.hpp"

#include <cstdint>

namespace kvjava {
namespace {

// U+FFFD, written for each byte or sequence that cannot be decoded.
constexpr char32_t REPLACEMENT = 0xFFFD;

// Values from 0x10000 up are split into a surrogate pair, e.g. U+1F600: 0xF600 after the
// subtraction gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Picks 1 to 4 bytes by range, e.g. U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9. A surrogate
// value is encoded like any other three-byte value.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::u16string utf8ToUtf16(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::u16string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        // An ASCII byte is one UTF-16 unit, so the output never has more units than the input has
        // bytes, and the reserve above is enough.
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Sequence length and the range the second byte must fall in, which
        // rules out overlong forms, surrogates and values above U+10FFFF
        // (Unicode's table of well-formed byte sequences).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Stray continuation bytes and the leads 0xC0, 0xC1 and 0xF5 to 0xFF each give one
            // replacement and advance by a single byte.
            out.push_back(static_cast<char16_t>(REPLACEMENT));
            ++i;
            continue;
        }
        std::size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= size) {
                complete = false;
                break;
            }
            const unsigned char next = bytes[i + taken];
            const unsigned char min = taken == 1 ? low : 0x80;
            const unsigned char max = taken == 1 ? high : 0xBF;
            if (next < min || next > max) {
                complete = false;
                break;
            }
            // Six payload bits per byte, e.g. E2 82 AC: 0x2, then 0x82, then 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // A cut or broken sequence is replaced as one unit: the bytes that
        // still fitted are consumed with its lead.
        appendUtf16(out, complete ? value : REPLACEMENT);
        // On failure, taken stops at the offending byte, which is not consumed: E2 41 gives
        // U+FFFD, then 'A'.
        i += taken;
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* data, std::size_t size, LoneSurrogate lone) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = data[i];
        // A high unit followed by a low one combines, e.g. D83D DE00 gives 0x10000 + (0x3D<<10) +
        // 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (lone == LoneSurrogate::KeptWithNul) {
                // The lone unit is written as its three-byte form followed by a NUL byte.
                appendUtf8(out, unit);
                out.push_back('\0');
            } else {
                appendUtf8(out, REPLACEMENT);
            }
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace kvjava
