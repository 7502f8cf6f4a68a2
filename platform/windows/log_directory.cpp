// Windows bodies of the log folder: "\Velquor\log\" in the user's
// application-data folder. There is no variable to move it elsewhere.
#include "core/log_directory.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace kvlog {

namespace {

// The variable's value as the library's texts are, UTF-8, whatever the
// ANSI code page holds. A value that cannot be converted whole counts as a
// variable that cannot be read.
bool readVariable(const wchar_t* name, std::string& value) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return false;
    }
    std::vector<wchar_t> wide(needed);
    const DWORD length = ::GetEnvironmentVariableW(name, wide.data(), needed);
    if (length == 0 || length >= needed) {
        return false;
    }
    return platform::windows::nameToUtf8(wide.data(), length, value);
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

} // namespace

std::string getLogDirectory() {
    std::string appData;
    if (!readVariable(L"APPDATA", appData) || appData.empty()) {
        return ".";
    }
    return appData + "\\Velquor\\log\\";
}

void createLogDirectory(const std::string& directory) {
    // Every missing folder on the way, shortest first; the drive or share at
    // the start already exists and its "creation" simply fails. Failures are
    // left to the log file's own open, which falls back to the console.
    std::wstring folder;
    if (!platform::windows::toWide(directory, folder)) {
        return;
    }
    for (std::wstring::size_type i = 1; i <= folder.size(); ++i) {
        if ((i == folder.size() || isSeparator(folder[i])) && !isSeparator(folder[i - 1])) {
            ::CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        }
    }
}

} // namespace kvlog
