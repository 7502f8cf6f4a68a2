#pragma once

#include <string>

namespace platform::windows {

// The library's narrow texts are UTF-8 on Windows too, as the Java binding's
// are; the system is asked and answered through its wide ("W") functions in
// UTF-16. Every text that crosses between the two is converted here, with
// flags Windows accepts for UTF-8 whatever the ANSI code page is.

// The UTF-16 of a narrow text: the text read as UTF-8 when it is valid
// UTF-8, and otherwise as text of the ANSI code page, so that a C++ caller
// that hands over bytes of that page is understood too (bytes that are valid
// UTF-8 are always taken as UTF-8). False, with the system's last error
// (ERROR_NO_UNICODE_TRANSLATION), when the text is neither.
bool toWide(const std::string& text, std::wstring& wide);

// The UTF-8 of length UTF-16 units of text (an unpaired surrogate, which no
// UTF-8 can hold, becomes U+FFFD). False, with the system's last error, when
// the system fails the conversion.
bool toUtf8(const wchar_t* text, size_t length, std::string& utf8);

// toUtf8 for a name the system gives (a file, a folder, the module): one
// holding an unpaired surrogate fails (ERROR_NO_UNICODE_TRANSLATION) rather
// than become the name of something else.
bool nameToUtf8(const wchar_t* name, size_t length, std::string& utf8);

// toWide, failing with std::invalid_argument.
std::wstring widePath(const std::string& text);

// toUtf8, failing with std::runtime_error.
std::string utf8Text(const std::wstring& text);

// Whether a path ends in a separator ('\' or '/'). Judged on its last
// character: in a double-byte code page the last byte of a character (能,
// 表, ソ in code page 932) may be 0x5C.
bool endsWithSeparator(const std::wstring& path);

} // namespace platform::windows
