#pragma once

#include <cstddef>
#include <string>

// Java strings are UTF-16; the library's texts are UTF-8 bytes that may come
// from devices and files and so need not be valid. Both directions are total:
// what cannot be represented becomes U+FFFD, never an error (a path marks an
// unpaired surrogate in a form the library refuses).
namespace kvjava {

// Each maximal ill-formed subsequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a value above U+10FFFF) becomes
// one U+FFFD; NUL bytes are kept.
std::u16string utf8ToUtf16(const char* data, std::size_t size);

// What utf16ToUtf8 makes of an unpaired surrogate.
enum class LoneSurrogate {
    // U+FFFD, as for every text.
    Replaced,
    // Its own three bytes, as UTF-8 would write the code point (ED A0..BF
    // 80..BF), then a NUL: for a path. No file name holds a NUL, so the
    // library refuses the path (core/exact_path.hpp) instead of opening the
    // file that the U+FFFD form would name, or the one that the three bytes
    // name on their own (ANSI text on Windows, a POSIX name, both of which
    // the library takes from C++). The three bytes show where the surrogate
    // was in the texts that report the path, as U+FFFD.
    KeptWithNul,
};

// Surrogate pairs become one four-byte sequence; an unpaired surrogate
// becomes U+FFFD, or its own three bytes and a NUL; NUL characters are kept
// as NUL bytes.
std::string utf16ToUtf8(const char16_t* data, std::size_t size, LoneSurrogate lone = LoneSurrogate::Replaced);

} // namespace kvjava
