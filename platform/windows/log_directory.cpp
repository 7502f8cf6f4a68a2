// Windows bodies of the log folder: "\Velquor\log\" in the user's
// application-data folder. There is no variable to move it elsewhere.
#include "core/log_directory.hpp"
#include "platform/windows/ansi_text.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace kvlog {

namespace {

// The variable's value in the ANSI code page that the narrow file functions
// use. A character that page cannot hold becomes '?', which no folder name
// may contain: the folder then cannot be made and logging stays on the
// console, rather than a best-fit look-alike naming somebody else's folder.
// A failed conversion counts as a variable that cannot be read.
bool readAnsiVariable(const wchar_t* name, std::string& value) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return false;
    }
    std::vector<wchar_t> wide(needed);
    const DWORD length = ::GetEnvironmentVariableW(name, wide.data(), needed);
    if (length == 0 || length >= needed) {
        return false;
    }
    const int size = platform::windows::wideToAnsi(wide.data(), static_cast<int>(length), nullptr, 0,
                                                   platform::windows::MissingCharacter::QuestionMark);
    if (size <= 0) {
        return false;
    }
    value.assign(static_cast<size_t>(size), '\0');
    return platform::windows::wideToAnsi(wide.data(), static_cast<int>(length), &value[0], size,
                                         platform::windows::MissingCharacter::QuestionMark) == size;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

std::string getLogDirectory() {
    std::string appData;
    if (!readAnsiVariable(L"APPDATA", appData) || appData.empty()) {
        return ".";
    }
    return appData + "\\Velquor\\log\\";
}

void createLogDirectory(const std::string& directory) {
    // Every missing folder on the way, shortest first; the drive or share at
    // the start already exists and its "creation" simply fails. Failures are
    // left to the log file's own open, which falls back to the console.
    for (std::string::size_type i = 1; i <= directory.size(); ++i) {
        if (i == directory.size() || isSeparator(directory[i])) {
            if (!isSeparator(directory[i - 1])) {
                ::CreateDirectoryA(directory.substr(0, i).c_str(), nullptr);
            }
        }
    }
}

} // namespace kvlog
