#pragma once

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kvtest {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends. Its path ends in "\".
class WindowsTempFolder {
public:
    WindowsTempFolder() {
        char base[MAX_PATH + 1] = {};
        ::GetTempPathA(sizeof(base), base);
        // Process ids come round again, and a folder that held a DLL still
        // loaded at its end stays behind: only a folder made here is fresh.
        static unsigned counter = 0;
        for (;;) {
            path = std::string(base) + "kv_test_" + std::to_string(::GetCurrentProcessId()) + "_" +
                   std::to_string(++counter) + "\\";
            if (::CreateDirectoryA(path.c_str(), nullptr)) {
                break;
            }
            if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                throw std::runtime_error("cannot make " + path);
            }
        }
    }
    ~WindowsTempFolder() { removeTree(path); }
    WindowsTempFolder(const WindowsTempFolder&) = delete;
    WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return path + name; }

    std::string path;

private:
    static void removeTree(const std::string& folder) {
        WIN32_FIND_DATAA entry{};
        HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = entry.cFileName;
                if (name == "." || name == "..") {
                    continue;
                }
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    removeTree(folder + name + "\\");
                } else {
                    ::SetFileAttributesA((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileA((folder + name).c_str());
                }
            } while (::FindNextFileA(search, &entry));
            ::FindClose(search);
        }
        ::RemoveDirectoryA(folder.c_str());
    }
};

// APPDATA set to value (null: unset) while it lives, then as it was.
class AppDataVariable {
public:
    explicit AppDataVariable(const wchar_t* value) {
        DWORD length = ::GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH);
        hadValue = length > 0 && length < MAX_PATH;
        ::SetEnvironmentVariableW(L"APPDATA", value);
    }
    ~AppDataVariable() { ::SetEnvironmentVariableW(L"APPDATA", hadValue ? saved : nullptr); }
    AppDataVariable(const AppDataVariable&) = delete;
    AppDataVariable& operator=(const AppDataVariable&) = delete;

private:
    wchar_t saved[MAX_PATH] = {};
    bool hadValue = false;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

inline std::string readFile(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    ::CloseHandle(file);
    return bytes;
}

// The folder (ending in "\") of one fixture built by tests/fixtures/windows,
// e.g. "wpcap" or "packet-win10pcap"; the build passes their common folder
// in KV_WINDOWS_FIXTURES.
inline std::string fixtureFolder(const std::string& name) {
    const char* root = std::getenv("KV_WINDOWS_FIXTURES");
    return std::string(root != nullptr ? root : ".") + "\\" + name + "\\";
}

inline void copyFixture(const std::string& fixture, const std::string& file, const std::string& toFolder) {
    ASSERT_TRUE(::CopyFileA((fixtureFolder(fixture) + file).c_str(), (toFolder + file).c_str(), FALSE))
        << fixture << "\\" << file << " -> " << toFolder << " error " << ::GetLastError();
}

} // namespace kvtest
