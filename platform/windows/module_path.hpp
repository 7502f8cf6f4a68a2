#pragma once

#include <windows.h>

#include <string>

namespace platform::windows {

// The module (DLL or program) whose image contains address; null when none.
HMODULE moduleOf(const void* address);

// The full file name of module (null: the program) in UTF-8, however long:
// the buffer grows while the system reports it cut. Empty when the system
// cannot name it.
std::string moduleFileName(HMODULE module);

// The system folder in UTF-8, however long; empty on failure.
std::string systemDirectory();

// The folder part of a UTF-8 path: everything before its last '\' or '/',
// keeping the separator of a drive root ("C:\x.dll" gives "C:\"); empty
// without one.
std::string parentFolder(const std::string& path);

} // namespace platform::windows
