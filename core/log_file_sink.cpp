// POSIX body: the Windows build brings its own.
#include "core/log_file_sink.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include <spdlog/details/file_helper.h>
#include <spdlog/fmt/fmt.h>

namespace kvlog {

LogFileSink::LogFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles,
                         const spdlog::file_event_handlers& handlers)
    : path(std::move(path)), maxSize(maxSize), maxFiles(maxFiles), handlers(handlers) {
    open(false);
}

LogFileSink::~LogFileSink() {
    close();
}

void LogFileSink::open(bool truncate) {
    if (handlers.before_open) {
        handlers.before_open(path);
    }
    // O_NOFOLLOW: a link planted at the name would have us write (as whoever
    // runs the host process) into any file it points to. O_NONBLOCK: opening
    // a FIFO for writing would otherwise wait for a reader, for ever while
    // the library loads; it means nothing for the regular file kept open.
    const int flags =
        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (truncate ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            throw spdlog::spdlog_ex("the log file is a symbolic link");
        }
        throw spdlog::spdlog_ex("cannot open the log file " + path, error);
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
        throw spdlog::spdlog_ex("cannot open the log file " + path, error);
    }
    file = stream;
    currentSize = static_cast<std::size_t>(status.st_size);
    if (handlers.after_open) {
        handlers.after_open(path, file);
    }
}

void LogFileSink::close() {
    if (file == nullptr) {
        return;
    }
    if (handlers.before_close) {
        handlers.before_close(path, file);
    }
    std::fclose(file);
    file = nullptr;
    if (handlers.after_close) {
        handlers.after_close(path);
    }
}

std::string LogFileSink::nameOf(std::size_t index) const {
    if (index == 0) {
        return path;
    }
    std::string base;
    std::string extension;
    std::tie(base, extension) = spdlog::details::file_helper::split_by_extension(path);
    return fmt::format("{}.{}{}", base, index, extension);
}

void LogFileSink::rotate() {
    close();
    // rename replaces a link at the new name instead of following it, and
    // moves a link at the old name as it is.
    for (std::size_t i = maxFiles; i > 0; --i) {
        const std::string from = nameOf(i - 1);
        const std::string to = nameOf(i);
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            // Start afresh all the same, so the file cannot grow past its limit.
            open(true);
            throw spdlog::spdlog_ex("cannot rename " + from + " to " + to, error);
        }
    }
    open(true);
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (file == nullptr) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::size_t newSize = currentSize + formatted.size();
    if (newSize > maxSize) {
        // Rotate only a file that really holds something: with the disk full
        // the count grows while the file does not.
        std::fflush(file);
        struct stat status {};
        if (::fstat(::fileno(file), &status) == 0 && status.st_size > 0) {
            rotate();
            newSize = formatted.size();
        }
    }
    if (std::fwrite(formatted.data(), 1, formatted.size(), file) != formatted.size()) {
        throw spdlog::spdlog_ex("cannot write the log file " + path, errno);
    }
    currentSize = newSize;
}

void LogFileSink::flush_() {
    if (file != nullptr && std::fflush(file) != 0) {
        throw spdlog::spdlog_ex("cannot flush the log file " + path, errno);
    }
}

} // namespace kvlog
