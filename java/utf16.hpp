#pragma once

#include <cstddef>
#include <string>

// Java strings are UTF-16; the library's texts are UTF-8 bytes that may come
// from devices and files and so need not be valid. Both directions are total:
// what cannot be represented becomes U+FFFD, never an error.
namespace kvjava {

// Each maximal ill-formed subsequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a value above U+10FFFF) becomes
// one U+FFFD; NUL bytes are kept.
std::u16string utf8ToUtf16(const char* data, std::size_t size);

// Surrogate pairs become one four-byte sequence; an unpaired surrogate
// becomes U+FFFD; NUL characters are kept as NUL bytes.
std::string utf16ToUtf8(const char16_t* data, std::size_t size);

} // namespace kvjava
