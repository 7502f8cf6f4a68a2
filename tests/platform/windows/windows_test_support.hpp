#pragma once

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kvtest {

// The tests' own conversions between the library's narrow texts (UTF-8) and
// the system's wide ones, independent of the library's: text that is not
// UTF-8 (or UTF-16) throws.
inline std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        throw std::runtime_error("not UTF-8: " + utf8);
    }
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &text[0],
                          length);
    return text;
}

inline std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        throw std::runtime_error("not UTF-16");
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &bytes[0],
                          length, nullptr, nullptr);
    return bytes;
}

// The system's own text for a Windows error number (UTF-8, without the
// line end), as the tests' reference, read independently of the library.
inline std::string systemText(DWORD code) {
    wchar_t message[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    LANG_USER_DEFAULT, message, 512, nullptr);
    while (length > 0 && message[length - 1] <= L' ') {
        --length;
    }
    return utf8(std::wstring(message, length));
}

// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends. Its path (UTF-8) ends in "\".
class WindowsTempFolder {
public:
    WindowsTempFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, base);
        // Process ids come round again, and a folder that held a DLL still
        // loaded at its end stays behind: only a folder made here is fresh.
        static unsigned counter = 0;
        for (;;) {
            const std::wstring folder = std::wstring(base) + L"kv_test_" + std::to_wstring(::GetCurrentProcessId()) +
                                        L"_" + std::to_wstring(++counter) + L"\\";
            if (::CreateDirectoryW(folder.c_str(), nullptr)) {
                path = utf8(folder);
                break;
            }
            if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                throw std::runtime_error("cannot make " + utf8(folder));
            }
        }
    }
    ~WindowsTempFolder() { removeTree(wide(path)); }
    WindowsTempFolder(const WindowsTempFolder&) = delete;
    WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

    // The path of name (UTF-8) inside the folder.
    std::string operator/(const std::string& name) const { return path + name; }

    std::string path;

    // Removes folder (ending in "\") with everything in it; false when
    // something could not be removed.
    static bool removeTree(const std::wstring& folder) {
        bool removed = true;
        WIN32_FIND_DATAW entry{};
        HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    removed = removeTree(folder + name + L"\\") && removed;
                } else {
                    ::SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                    removed = ::DeleteFileW((folder + name).c_str()) != 0 && removed;
                }
            } while (::FindNextFileW(search, &entry));
            ::FindClose(search);
        }
        return ::RemoveDirectoryW(folder.c_str()) != 0 && removed;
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

// Files named by UTF-8 paths.
inline void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

inline std::string readFile(const std::string& path) {
    HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

inline bool exists(const std::string& path) {
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void makeFolder(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryW(wide(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        << path << " error " << ::GetLastError();
}

// The folder (ending in "\") of one fixture built by tests/fixtures/windows,
// e.g. "wpcap" or "packet-win10pcap"; the build passes their common folder
// in KV_WINDOWS_FIXTURES.
inline std::string fixtureFolder(const std::string& name) {
    const char* root = std::getenv("KV_WINDOWS_FIXTURES");
    return std::string(root != nullptr ? root : ".") + "\\" + name + "\\";
}

inline void copyFile(const std::string& from, const std::string& to) {
    ASSERT_TRUE(::CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE))
        << from << " -> " << to << " error " << ::GetLastError();
}

inline void copyFixture(const std::string& fixture, const std::string& file, const std::string& toFolder) {
    copyFile(fixtureFolder(fixture) + file, toFolder + file);
}

} // namespace kvtest
