// Windows bodies of what the rotating log file needs of the system. Links and
// junctions are reparse points: the file is opened as the reparse point
// itself and refused, never followed. Only a file on disk is written, so a
// device or pipe name cannot make the library block while it loads.
#include "core/log_file_open.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <spdlog/common.h>

#include "core/log_directory.hpp"
#include "platform/windows/wide_text.hpp"

namespace kvlog {

namespace {

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
};

} // namespace

std::FILE* openLogFile(const std::string& path, bool truncate, std::size_t& size) {
    std::wstring name;
    if (!platform::windows::toWide(path, name)) {
        throw spdlog::spdlog_ex("cannot name the log file " + path, static_cast<int>(::GetLastError()));
    }
    // The folders on its way; a failure here shows in the open that follows.
    const std::wstring::size_type separator = name.find_last_of(L"\\/");
    std::string folder;
    if (separator != std::wstring::npos && platform::windows::toUtf8(name.data(), separator, folder)) {
        createLogDirectory(folder);
    }
    // Others may read, write, rename and delete the file meanwhile (a
    // second process logging into the same folder rotates it).
    HandleCloser file{::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        throw spdlog::spdlog_ex("cannot open the log file " + path, static_cast<int>(::GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.handle, &information)) {
        throw spdlog::spdlog_ex("the log file is not a regular file");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw spdlog::spdlog_ex("the log file is a symbolic link");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw spdlog::spdlog_ex("the log file is not a regular file");
    }
    uint64_t length = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (truncate && length != 0) {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.handle)) {
            throw spdlog::spdlog_ex("cannot empty the log file " + path, static_cast<int>(::GetLastError()));
        }
        length = 0;
    }
    // Binary: the records already end in "\r\n".
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_APPEND | _O_BINARY);
    if (descriptor < 0) {
        throw spdlog::spdlog_ex("cannot open the log file " + path, errno);
    }
    file.handle = INVALID_HANDLE_VALUE; // the descriptor owns it now
    std::FILE* stream = ::_fdopen(descriptor, "ab");
    if (stream == nullptr) {
        const int error = errno;
        ::_close(descriptor);
        throw spdlog::spdlog_ex("cannot open the log file " + path, error);
    }
    size = static_cast<std::size_t>(length);
    return stream;
}

int renameLogFile(const std::string& from, const std::string& to) {
    std::wstring source;
    std::wstring target;
    if (!platform::windows::toWide(from, source) || !platform::windows::toWide(to, target)) {
        return static_cast<int>(::GetLastError());
    }
    // MoveFileEx moves a link as it is and replaces the target name itself.
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
}

bool logFileSize(std::FILE* file, std::size_t& size) {
    LARGE_INTEGER length{};
    const intptr_t handle = ::_get_osfhandle(::_fileno(file));
    if (handle == -1 || !::GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &length)) {
        return false;
    }
    size = static_cast<std::size_t>(length.QuadPart);
    return true;
}

} // namespace kvlog
