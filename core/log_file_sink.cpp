#include "core/log_file_sink.hpp"

#include <cerrno>
#include <tuple>

#include <spdlog/details/file_helper.h>
#include <spdlog/fmt/fmt.h>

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
    std::size_t size = 0;
    try {
        file = openLogFile(path, truncate, size);
    } catch (...) {
        lastFailedOpen = clock();
        throw;
    }
    currentSize = size;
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
    for (std::size_t i = maxFiles; i > 0; --i) {
        const std::string from = nameOf(i - 1);
        const std::string to = nameOf(i);
        if (const int error = renameLogFile(from, to)) {
            // Start afresh all the same, so the file cannot grow past its limit.
            open(true);
            throw spdlog::spdlog_ex("cannot rename " + from + " to " + to, error);
        }
    }
    open(true);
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

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (file == nullptr && !reopen()) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::size_t newSize = currentSize + formatted.size();
    if (newSize > maxSize) {
        // Rotate only a file that really holds something: with the disk full
        // the count grows while the file does not.
        std::fflush(file);
        std::size_t onDisk = 0;
        if (logFileSize(file, onDisk) && onDisk > 0) {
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
