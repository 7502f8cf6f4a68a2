#include "core/log_file_sink.hpp"

#include <cerrno>
#include <tuple>

#include <spdlog/details/file_helper.h>
#include <spdlog/fmt/fmt.h>

#include "core/log_file_error.hpp"
#include "core/log_file_open.hpp"

namespace kvlog {

LogFileSink::LogFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles,
                         const spdlog::file_event_handlers& handlers, Clock clock)
    : path(std::move(path)), maxSize(maxSize), maxFiles(maxFiles), handlers(handlers),
      clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {
    open(false);
}

LogFileSink::~LogFileSink() {
    close();
}

namespace {

// How long a refused or failed open keeps the file from being tried again.
constexpr std::chrono::seconds REOPEN_INTERVAL{1};

} // namespace

void LogFileSink::open(bool truncate) {
    if (handlers.before_open) {
        handlers.before_open(path);
    }
    try {
        file = openLogFile(path, truncate);
    } catch (...) {
        lastFailedOpen = clock();
        throw;
    }
    if (handlers.after_open) {
        handlers.after_open(path, file);
    }
}

void LogFileSink::close() {
    if (file == nullptr) {
        return;
    }
    unlock();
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

void LogFileSink::lock() {
    if (!locked) {
        locked = lockLogFile(file);
    }
}

void LogFileSink::unlock() {
    if (locked) {
        unlockLogFile(file);
        locked = false;
    }
}

void LogFileSink::moveTo(bool truncate) {
    close();
    open(truncate);
    lock();
}

void LogFileSink::rotate() {
    // Renamed while still open and locked: a writer waiting for the lock
    // finds it renamed and goes on in the new file instead of rotating again.
    for (std::size_t i = maxFiles; i > 0; --i) {
        const std::string from = nameOf(i - 1);
        const std::string to = nameOf(i);
        if (const int error = renameLogFile(from, to)) {
            // Start afresh all the same, so the file cannot grow past its limit.
            close();
            open(true);
            throw logFileError("cannot rename " + from + " to " + to, error);
        }
    }
    // Not emptied: another writer may have started the new file already.
    moveTo(false);
}

bool LogFileSink::reopen() {
    // What was refused may be gone by now (the folder is shared, and whoever
    // planted it may take it away); a path that stays broken costs one
    // attempt a second and no more reports than the first.
    if (clock() - lastFailedOpen < REOPEN_INTERVAL) {
        return false;
    }
    try {
        open(false);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool LogFileSink::isFullFor(std::size_t size) const {
    // The size on disk, not a count of this sink's own records: other writers
    // fill the file too. A file that holds nothing takes any record, so a
    // full disk or a record beyond the limit does not rotate empty files.
    std::size_t onDisk = 0;
    return logFileSize(file, onDisk) && onDisk > 0 && onDisk + size > maxSize;
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (file == nullptr && !reopen()) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // Where the system offers it, the other writers are kept out from the
    // look at the size to the end of the write.
    lock();
    if (isFullFor(formatted.size())) {
        if (!logFileHasName(file, path)) {
            // Another writer has rotated it already: go on in the file that
            // has the name now, rotating only when that one is full as well.
            moveTo(false);
        }
        if (isFullFor(formatted.size())) {
            rotate();
        }
    }
    const int error = appendToLogFile(file, formatted.data(), formatted.size());
    unlock();
    if (error != 0) {
        throw logFileError("cannot write the log file " + path, error);
    }
}

void LogFileSink::flush_() {
    if (file != nullptr && std::fflush(file) != 0) {
        throw spdlog::spdlog_ex("cannot flush the log file " + path, errno);
    }
}

} // namespace kvlog
