// Windows bodies of what the rotating log file needs of the system. Links and
// junctions are reparse points: the file is opened as the reparse point
// itself and refused, never followed. Only a file on disk is written, so a
// device or pipe name cannot make the library block while it loads.
#include "core/log_file_open.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>

#include <spdlog/common.h>

#include "core/log_directory.hpp"
#include "core/log_file_error.hpp"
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

// The system's handle of the stream; INVALID_HANDLE_VALUE when it has none.
HANDLE handleOf(std::FILE* file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
}

} // namespace

std::FILE* openLogFile(const std::string& path) {
    std::wstring name;
    if (!platform::windows::toWide(path, name)) {
        throw logFileError("cannot name the log file " + path, static_cast<int>(::GetLastError()));
    }
    // The folders on its way; a failure here shows in the open that follows.
    const std::wstring::size_type separator = name.find_last_of(L"\\/");
    std::string folder;
    if (separator != std::wstring::npos && platform::windows::toUtf8(name.data(), separator, folder)) {
        createLogDirectory(folder);
    }
    // Appending only (FILE_APPEND_DATA without FILE_WRITE_DATA): the system
    // puts every write at the file's end as one piece, whatever the other
    // writers did meanwhile; a handle that may write anywhere would append
    // by seeking first, and two writers would overwrite each other. Reading
    // too, which the locks need. Others may read, write, rename and delete
    // the file meanwhile (a second process logging into the same folder
    // rotates it, and removes it once it is the oldest).
    HandleCloser file{::CreateFileW(name.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        throw logFileError("cannot open the log file " + path, static_cast<int>(::GetLastError()));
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
    // Binary: the records already end in "\r\n". The C runtime's own
    // failures below come with errno values.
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
    return stream;
}

int appendToLogFile(std::FILE* file, const char* data, std::size_t size) {
    // Straight to the system: the C runtime would cut a record at its buffer's
    // end and write the parts separately.
    const HANDLE handle = handleOf(file);
    if (handle == INVALID_HANDLE_VALUE) {
        return ERROR_INVALID_HANDLE;
    }
    while (size > 0) {
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(handle, data, piece, &written, nullptr)) {
            return static_cast<int>(::GetLastError());
        }
        if (written == 0) {
            return ERROR_DISK_FULL;
        }
        data += written;
        size -= written;
    }
    return 0;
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

int removeLogFile(const std::string& path) {
    std::wstring name;
    if (!platform::windows::toWide(path, name)) {
        return static_cast<int>(::GetLastError());
    }
    // Another process may hold the file open (with delete sharing, as the
    // library's writers do): then a file deleted in place keeps its name
    // until the last handle goes, and nothing could take the name meanwhile.
    // Renamed first to a name of its own, it leaves the name free at once.
    static std::atomic<unsigned> removals{0};
    const std::wstring aside = name + L".removed-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++removals);
    if (!::MoveFileExW(name.c_str(), aside.c_str(), 0)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    if (!::DeleteFileW(aside.c_str())) {
        // A folder, or something else that cannot go: back under its name.
        const DWORD error = ::GetLastError();
        ::MoveFileExW(aside.c_str(), name.c_str(), 0);
        return static_cast<int>(error);
    }
    return 0;
}

bool logFileExists(const std::string& path) {
    std::wstring name;
    if (!platform::windows::toWide(path, name)) {
        return true;
    }
    if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool logFileSize(std::FILE* file, std::size_t& size) {
    LARGE_INTEGER length{};
    const HANDLE handle = handleOf(file);
    if (handle == INVALID_HANDLE_VALUE || !::GetFileSizeEx(handle, &length)) {
        return false;
    }
    size = static_cast<std::size_t>(length.QuadPart);
    return true;
}

namespace {

// The bytes the writers lock, one for a record's write and one for a
// rotation: far beyond any end the file will have, so that the locks hold up
// no read or write of its contents.
constexpr DWORD WRITE_BYTE = 0xFFFFFFFE;
constexpr DWORD ROTATION_BYTE = 0xFFFFFFFD;

OVERLAPPED lockedByte(DWORD offset) {
    OVERLAPPED where{};
    where.Offset = offset;
    where.OffsetHigh = 0xFFFFFFFF;
    return where;
}

void unlockByte(std::FILE* file, DWORD offset) {
    OVERLAPPED where = lockedByte(offset);
    const HANDLE handle = handleOf(file);
    if (handle != INVALID_HANDLE_VALUE) {
        ::UnlockFileEx(handle, 0, 1, 0, &where);
    }
}

} // namespace

bool lockLogFile(std::FILE* file) {
    // The log folder is the user's own, so only the user's processes can
    // hold the lock; it is held for one record's write (or a rotation).
    OVERLAPPED where = lockedByte(WRITE_BYTE);
    const HANDLE handle = handleOf(file);
    return handle != INVALID_HANDLE_VALUE && ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0;
}

void unlockLogFile(std::FILE* file) {
    unlockByte(file, WRITE_BYTE);
}

int tryLockLogFileForRotation(std::FILE* file) {
    OVERLAPPED where = lockedByte(ROTATION_BYTE);
    const HANDLE handle = handleOf(file);
    if (handle == INVALID_HANDLE_VALUE) {
        return ERROR_INVALID_HANDLE;
    }
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LOG_FILE_LOCK_HELD : static_cast<int>(error);
}

void unlockLogFileForRotation(std::FILE* file) {
    unlockByte(file, ROTATION_BYTE);
}

namespace {

// Whether the name, read without opening it, shows the open file's creation
// time and size: then it names that file (a newer file there differs in
// size, whatever creation time the system lends it). Looked at under the
// writers' lock, so no other writer changes the size meanwhile.
bool showsTheOpenFile(HANDLE handle, const std::wstring& name, const FILE_STANDARD_INFO& standard) {
    FILE_BASIC_INFO basic{};
    WIN32_FILE_ATTRIBUTE_DATA named{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &named)) {
        return false;
    }
    const auto created = static_cast<LONGLONG>((static_cast<ULONGLONG>(named.ftCreationTime.dwHighDateTime) << 32) |
                                               named.ftCreationTime.dwLowDateTime);
    const auto size =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(named.nFileSizeHigh) << 32) | named.nFileSizeLow);
    return (named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && created == basic.CreationTime.QuadPart &&
           size == standard.EndOfFile.QuadPart;
}

} // namespace

bool logFileHasName(std::FILE* file, const std::string& path, std::size_t* size) {
    const HANDLE handle = handleOf(file);
    FILE_STANDARD_INFO standard{};
    if (handle == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        return true;
    }
    if (size != nullptr) {
        *size = static_cast<std::size_t>(standard.EndOfFile.QuadPart);
    }
    std::wstring name;
    if (!platform::windows::toWide(path, name)) {
        return true;
    }
    // Deleted while open: the name may stay until the last handle goes, but
    // the file goes then, with whatever is written into it meanwhile.
    if (standard.DeletePending) {
        return false;
    }
    // A sink looks often, and asking for the files' identities costs far more
    // (milliseconds under wine): that only when the cheap look leaves doubt.
    if (showsTheOpenFile(handle, name, standard)) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!::GetFileInformationByHandle(handle, &opened)) {
        return true;
    }
    // Only the attributes, of the name itself (a link is not followed).
    HandleCloser named{::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (named.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(named.handle, &information)) {
        return true;
    }
    return information.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
           information.nFileIndexHigh == opened.nFileIndexHigh && information.nFileIndexLow == opened.nFileIndexLow;
}

} // namespace kvlog
