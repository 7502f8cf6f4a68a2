// Runs a Windows test program under wine with a temporary and an
// application-data folder of its own (TMP, TEMP, APPDATA: a folder made for
// this run alone), and once the program has ended removes that folder with
// all it holds. What a test cannot remove itself while it runs (a DLL still
// loaded, the log file that the library's never-destroyed accessor keeps
// open, the log the library makes while it loads) goes with it, and nothing
// is left elsewhere in the wine prefix. A run folder that cannot be removed
// fails the run.
//
//   kv_wine_run.exe <program> [arguments...]
//
// The exit status is the program's.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows_test_support.hpp"

namespace {

// A new folder under the system's temporary folder, ending in "\".
std::wstring makeRunFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring folder = std::wstring(base) + L"kv_run_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                    std::to_wstring(attempt) + L"\\";
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
}

// This program's command line without its own name: the program to run and
// its arguments, exactly as given.
std::wstring childCommandLine() {
    const wchar_t* line = ::GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') {
            ++line;
        }
        if (*line == L'"') {
            ++line;
        }
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') {
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

void makeInheritable(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
}

} // namespace

int main() {
    std::wstring commandLine = childCommandLine();
    if (commandLine.empty()) {
        std::fprintf(stderr, "usage: kv_wine_run.exe <program> [arguments...]\n");
        return 2;
    }
    const std::wstring folder = makeRunFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot make a run folder (error %lu)\n", ::GetLastError());
        return 1;
    }
    for (const wchar_t* variable : {L"TMP", L"TEMP", L"APPDATA"}) {
        ::SetEnvironmentVariableW(variable, folder.c_str());
    }
    makeInheritable(STD_INPUT_HANDLE);
    makeInheritable(STD_OUTPUT_HANDLE);
    makeInheritable(STD_ERROR_HANDLE);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    DWORD status = 1;
    if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::GetExitCodeProcess(child.hProcess, &status);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
    } else {
        std::fprintf(stderr, "cannot start %s (error %lu)\n", kvtest::utf8(commandLine).c_str(), ::GetLastError());
    }
    if (!kvtest::WindowsTempFolder::removeTree(folder)) {
        std::fprintf(stderr, "the run folder %s could not be removed: something the program made is still in use\n",
                     kvtest::utf8(folder).c_str());
        return 1;
    }
    return static_cast<int>(status);
}
