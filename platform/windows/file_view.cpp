// Windows bodies of kvc::FileView: a read-only file mapping. Windows refuses
// to truncate a file while a view of it exists, so unlike on POSIX the bytes
// cannot vanish under a reader and the mapping is kept.
#include "core/file_view.hpp"

#include <windows.h>

#include "core/log_escape.hpp"
#include "core/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace kvc {

namespace {

constexpr int EMPTY_FILE_ERROR = ERROR_EMPTY; // 4306

bool isHeld(intptr_t handle) {
    return handle != 0 && handle != -1;
}

} // namespace

FileView::FileView(const std::shared_ptr<spdlog::logger>& logger) : logger(logger) {}

FileView::~FileView() {
    unmapAndCloseIfOpened(false);
}

bool FileView::isValidHandle(long handle) {
    return handle != 0 && handle != -1;
}

void FileView::unmapAndClose(bool reset) {
    if (address != nullptr) {
        ::UnmapViewOfFile(address);
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    if (reset) {
        address = nullptr;
        size = 0;
        handle = -1;
    }
}

void FileView::unmapAndCloseIfOpened(bool reset) {
    if (isHeld(handle)) {
        unmapAndClose(reset);
    }
}

void FileView::destroy() {
    unmapAndCloseIfOpened(true);
}

int FileView::create(const std::string& path) {
    unmapAndCloseIfOpened(true);
    if (logger) {
        logger->trace("Trying to map the file \"{}\".", kvlog::escaped(path));
    }

    // A path that names nothing the system can take opens nothing, and
    // fails as a name the system cannot translate.
    std::wstring name;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (platform::windows::toWide(path, name)) {
        file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        const int error = static_cast<int>(::GetLastError());
        if (logger) {
            logger->error("Failed to open the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        return error;
    }
    handle = reinterpret_cast<intptr_t>(file);

    LARGE_INTEGER fileSize{};
    if (!::GetFileSizeEx(file, &fileSize)) {
        const int error = static_cast<int>(::GetLastError());
        if (logger) {
            logger->error("Failed to determine size of the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    if (fileSize.QuadPart == 0) {
        if (logger) {
            logger->error("The file \"{}\" cannot be mapped because it is empty.", kvlog::escaped(path));
        }
        unmapAndClose(true);
        return EMPTY_FILE_ERROR;
    }

    const auto length = static_cast<uint64_t>(fileSize.QuadPart);
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                                          static_cast<DWORD>(length & 0xFFFFFFFFu), nullptr);
    if (mapping == nullptr || mapping == INVALID_HANDLE_VALUE) {
        const int error = static_cast<int>(::GetLastError());
        if (logger) {
            logger->error("Failed to create mapping over the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    const void* mapped = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const int mapError = mapped == nullptr ? static_cast<int>(::GetLastError()) : 0;
    // The view keeps the mapping object alive until it is unmapped, so its
    // handle is not needed beyond this point.
    ::CloseHandle(mapping);
    if (mapped == nullptr) {
        if (logger) {
            logger->error("Failed to map the file \"{}\". Error: {} {}", kvlog::escaped(path), mapError,
                          OsError::getOsErrorText(mapError));
        }
        unmapAndClose(true);
        return mapError;
    }
    address = mapped;
    size = length;
    if (logger) {
        logger->trace("{} byte(s) from the file \"{}\" mapped at {}.", size, kvlog::escaped(path), address);
    }
    return 0;
}

} // namespace kvc
