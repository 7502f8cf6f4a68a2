// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/file_view.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log_escape.hpp"
#include "core/os_error.hpp"

namespace kvc {

namespace {

constexpr int EMPTY_FILE_ERROR = ENODATA; // 61

// Reads up to `length` bytes from the start of the file; fewer when the file
// ends sooner (another process may shorten it meanwhile). Returns the number
// read, or -1 with errno set.
ssize_t readFrom(int fd, char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

FileView::FileView(const std::shared_ptr<spdlog::logger>& logger) : logger(logger) {}

FileView::~FileView() {
    unmapAndCloseIfOpened(false);
}

bool FileView::isValidHandle(long handle) {
    return handle != -1;
}

void FileView::unmapAndClose(bool reset) {
    delete[] static_cast<const char*>(address);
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
        logger->trace("Trying to map the file \"{}\".", kvlog::escaped(path));
    }

    // Non-blocking so that a FIFO cannot stall the open; close-on-exec so the
    // descriptor never leaks into a child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd == -1) {
        const int error = errno;
        if (logger) {
            logger->error("Failed to open the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        return error;
    }
    handle = fd;

    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        if (logger) {
            logger->error("Failed to determine size of the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    // Only regular files have a size worth reading; a directory or device
    // gets the number the system would give for reading or mapping it.
    if (!S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
        if (logger) {
            logger->error("Failed to map the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }

    // The size is where reading stops, not a promise: another process may
    // shorten the file meanwhile, and what was read is what the view holds.
    const auto length = static_cast<size_t>(status.st_size);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[length]);
    const ssize_t got = bytes ? readFrom(fd, bytes.get(), length) : -1;
    if (got < 0) {
        const int error = bytes ? errno : ENOMEM;
        if (logger) {
            logger->error("Failed to map the file \"{}\". Error: {} {}", kvlog::escaped(path), error,
                          OsError::getOsErrorText(error));
        }
        unmapAndClose(true);
        return error;
    }
    if (got == 0) {
        if (logger) {
            logger->error("The file \"{}\" cannot be mapped because it is empty.", kvlog::escaped(path));
        }
        unmapAndClose(true);
        return EMPTY_FILE_ERROR;
    }
    address = bytes.release();
    size = static_cast<uint64_t>(got);
    if (logger) {
        logger->debug("{} byte(s) from the file \"{}\" mapped at {}.", size, kvlog::escaped(path), address);
    }
    return 0;
}

} // namespace kvc
