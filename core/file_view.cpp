// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/file_view.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os_error.hpp"

namespace kvc {

namespace {

constexpr int EMPTY_FILE_ERROR = ENODATA; // 61

} // namespace

FileView::FileView(const std::shared_ptr<spdlog::logger>& logger) : logger(logger) {}

FileView::~FileView() {
    unmapAndCloseIfOpened(false);
}

bool FileView::isValidHandle(long handle) {
    return handle != -1;
}

void FileView::unmapAndClose(bool reset) {
    if (address != nullptr) {
        ::munmap(const_cast<void*>(address), static_cast<size_t>(size));
    }
    ::close(static_cast<int>(handle));
    if (reset) {
        address = nullptr;
        size = 0;
        handle = -1;
    }
}

void FileView::unmapAndCloseIfOpened(bool reset) {
    if (isValidHandle(static_cast<long>(handle))) {
        unmapAndClose(reset);
    }
}

void FileView::destroy() {
    unmapAndCloseIfOpened(true);
}

int FileView::create(const std::string& path) {
    unmapAndCloseIfOpened(true);
    if (logger) {
        logger->trace("Trying to map the file \"{}\".", path);
    }

    // Non-blocking so that a FIFO cannot stall the open; close-on-exec so the
    // descriptor never leaks into a child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd == -1) {
        const int error = errno;
        if (logger) {
            logger->error("Failed to open the file \"{}\". Error: {} {}", path, error, OsError::getOsErrorText(error));
        }
        return error;
    }
    handle = fd;

    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        if (logger) {
            logger->error("Failed to determine size of the file \"{}\". Error: {} {}", path, error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    // Only regular files have a size worth mapping; a directory or device
    // gets the number the system would give for reading or mapping it.
    if (!S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
        if (logger) {
            logger->error("Failed to map the file \"{}\". Error: {} {}", path, error, OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    if (status.st_size == 0) {
        if (logger) {
            logger->error("The file \"{}\" cannot be mapped because it is empty.", path);
        }
        unmapAndClose(true);
        return EMPTY_FILE_ERROR;
    }

    const auto length = static_cast<size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        if (logger) {
            logger->error("Failed to map the file \"{}\". Error: {} {}", path, error, OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }
    address = mapped;
    size = static_cast<uint64_t>(length);
    if (logger) {
        logger->debug("{} byte(s) from the file \"{}\" mapped at {}.", size, path, address);
    }
    return 0;
}

} // namespace kvc
