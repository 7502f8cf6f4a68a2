// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/log_file_open.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/common.h>
#include <spdlog/details/os.h>

#include "core/log_file_error.hpp"

namespace kvlog {

std::FILE* openLogFile(const std::string& path) {
    // A failure here shows in the open that follows.
    spdlog::details::os::create_dir(spdlog::details::os::dir_name(path));
    // O_APPEND: every write lands at the end as one piece, whatever other
    // writers of the file do. O_NOFOLLOW: a link planted at the name would
    // have us write (as whoever runs the host process) into any file it
    // points to. O_NONBLOCK: opening
    // a FIFO for writing would otherwise wait for a reader, for ever while
    // the library loads; it means nothing for the regular file kept open.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            throw spdlog::spdlog_ex("the log file is a symbolic link");
        }
        throw logFileError("cannot open the log file " + path, error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw spdlog::spdlog_ex("the log file is not a regular file");
    }
    std::FILE* stream = ::fdopen(fd, "a");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        throw logFileError("cannot open the log file " + path, error);
    }
    return stream;
}

int appendToLogFile(std::FILE* file, const char* data, std::size_t size) {
    const int fd = ::fileno(file);
    while (size > 0) {
        // A regular file takes it whole; only a full disk or a signal stops
        // it short.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int renameLogFile(const std::string& from, const std::string& to) {
    // rename replaces a link at the new name instead of following it, and
    // moves a link at the old name as it is.
    if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

int removeLogFile(const std::string& path) {
    // unlink takes a link itself; a writer that holds the file open keeps
    // writing into it until it looks at the name again.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

bool logFileExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool logFileSize(std::FILE* file, std::size_t& size) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
        return false;
    }
    size = static_cast<std::size_t>(status.st_size);
    return true;
}

bool lockLogFile(std::FILE*) {
    // None for the writes: a lock on a file of the shared log folder could be
    // taken by any user who can read it (flock, or a read lock of fcntl), and
    // would stop the library's logging for as long as they hold it. O_APPEND
    // keeps every record whole without one.
    return false;
}

void unlockLogFile(std::FILE*) {}

int tryLockLogFileForRotation(std::FILE* file) {
    // flock belongs to the open file, not the process: two copies of the
    // library in one process, each with a file of its own, keep each other
    // out as two processes do.
    if (::flock(::fileno(file), LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    return errno == EWOULDBLOCK || errno == EINTR ? LOG_FILE_LOCK_HELD : errno;
}

void unlockLogFileForRotation(std::FILE* file) {
    ::flock(::fileno(file), LOCK_UN);
}

bool logFileHasName(std::FILE* file, const std::string& path, std::size_t* size) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(::fileno(file), &opened) != 0) {
        return true;
    }
    if (size != nullptr) {
        *size = static_cast<std::size_t>(opened.st_size);
    }
    if (::lstat(path.c_str(), &named) != 0) {
        return errno != ENOENT;
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace kvlog
