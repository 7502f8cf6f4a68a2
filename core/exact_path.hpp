#pragma once

#include <string_view>

namespace kvc {

// Whether a path text can reach the system as it is spelled: false when it
// holds a NUL byte, which no file name can hold and which every system takes
// for the end of the path, so that "fw.bin\0.old" would open fw.bin. Every
// operation that opens a file or searches a folder the caller names refuses
// such a path as it refuses one that names nothing. Any other bytes are a
// name: on POSIX a path is bytes, whatever encoding they are in (GBK, EUC,
// a Windows code page), and on Windows bytes that are no UTF-8 are text of
// the ANSI code page, where a name may hold any byte but NUL. The Java
// binding hands over a path whose Java string holds an unpaired surrogate
// with a NUL in it (java/utf16.hpp), so such a path is refused too.
bool isExactPath(std::string_view path);

} // namespace kvc
