#pragma once

#include <string_view>

namespace kvc {

// Whether a path text can reach the system as it is spelled. Two spellings
// cannot, and would open some other file if they were handed on:
// - a NUL byte: every system reads a path only up to it, so "fw.bin\0.old"
//   would open fw.bin;
// - a surrogate code point written as UTF-8 bytes (ED A0..BF 80..BF): no
//   UTF-8 text holds one, and it is the form in which the Java binding hands
//   over a path whose Java string holds an unpaired surrogate. Replaced by
//   U+FFFD, or read as text of the ANSI code page on Windows, it would name
//   another file.
// Every operation that opens a file or searches a folder the caller names
// refuses such a path as it refuses one that names nothing. Any other bytes
// pass: on POSIX a path is bytes, on Windows bytes that are no UTF-8 are text
// of the ANSI code page.
bool isExactPath(std::string_view path);

} // namespace kvc
