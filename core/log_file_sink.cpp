#include "core/log_file_sink.hpp"

#include <cerrno>
#include <thread>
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
    open();
}

LogFileSink::~LogFileSink() {
    close();
}

namespace {

// How long a refused or failed open keeps the file from being tried again,
// and a failed rotation from being tried again.
constexpr std::chrono::seconds RETRY_INTERVAL{1};

// How often a busy sink looks whether its file still has its name: a look
// costs a few calls of the system, so once a millisecond is next to nothing
// beside the records written meanwhile.
constexpr std::chrono::milliseconds LOOK_INTERVAL{1};

// How long a writer waits for another to end its rotation. One holds the
// lock for a few renames; whoever holds it longer is no writer of the
// library, and is not waited for again until the next attempt.
constexpr std::chrono::milliseconds ROTATION_LOCK_WAIT{50};

} // namespace

void LogFileSink::open() {
    if (handlers.before_open) {
        handlers.before_open(path);
    }
    try {
        file = openLogFile(path);
    } catch (...) {
        lastFailedOpen = clock();
        throw;
    }
    // Opening is a look of its own: the file that has the name, and its size.
    std::size_t size = 0;
    known = logFileSize(file, size) ? size : 0;
    lastLook = clock();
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

void LogFileSink::moveTo() {
    // Never emptied: another writer may have started the file already.
    close();
    open();
    lock();
}

void LogFileSink::look(TimePoint now) {
    lastLook = now;
    // The size comes with the look; known stays as it is when it cannot be
    // told.
    if (!logFileHasName(file, path, &known)) {
        moveTo();
    }
}

// Taken: size is the file's, read under the lock (left as it is when that
// cannot be told). A file that has left its name by the time the lock is
// taken, rotated by whoever held it before, answers Moved, the lock let go.
LogFileSink::RotationLock LogFileSink::takeRotationLock(std::string& problem, std::size_t& size) {
    // The real clock: the wait is short whatever drives the sink's schedule.
    const auto deadline = std::chrono::steady_clock::now() + ROTATION_LOCK_WAIT;
    for (;;) {
        const int error = tryLockLogFileForRotation(file);
        if (error == 0) {
            if (!logFileHasName(file, path, &size)) {
                unlockLogFileForRotation(file);
                return RotationLock::Moved;
            }
            return RotationLock::Taken;
        }
        if (error != LOG_FILE_LOCK_HELD) {
            problem = logFileErrorText("cannot lock it", error);
            return RotationLock::Failed;
        }
        // The holder's rotation is as good as done once the file has left
        // its name.
        if (!logFileHasName(file, path)) {
            return RotationLock::Moved;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            problem = "another writer holds its rotation lock";
            return RotationLock::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string LogFileSink::shiftFiles() {
    // Into the first free place among the older files. Every place taken: the
    // oldest file goes first. A rotation that failed half-way left a free
    // place below the oldest, and filling it drops no further file.
    std::size_t free = 1;
    while (free <= maxFiles && logFileExists(nameOf(free))) {
        ++free;
    }
    if (free > maxFiles) {
        free = maxFiles;
        if (const int error = removeLogFile(nameOf(free))) {
            return logFileErrorText("cannot remove " + nameOf(free), error);
        }
    }
    for (std::size_t i = free; i > 0; --i) {
        if (const int error = renameLogFile(nameOf(i - 1), nameOf(i))) {
            return logFileErrorText("cannot rename " + nameOf(i - 1) + " to " + nameOf(i), error);
        }
    }
    return {};
}

void LogFileSink::rotate(const spdlog::details::log_msg& msg, TimePoint now, std::size_t recordSize) {
    std::string problem;
    // A size that cannot be told under the lock stays the one that called for
    // this rotation.
    std::size_t size = known;
    switch (takeRotationLock(problem, size)) {
    case RotationLock::Moved:
        moveTo();
        return;
    case RotationLock::Taken: {
        // Whoever held the lock before may have rotated the file meanwhile:
        // only the file that is still full is rotated.
        const bool full = size + recordSize > maxSize;
        if (full) {
            problem = shiftFiles();
        }
        unlockLogFileForRotation(file);
        if (!full) {
            known = size;
            return;
        }
        if (problem.empty()) {
            rotationWarned = false;
            moveTo();
            return;
        }
        break;
    }
    case RotationLock::Failed:
        break;
    }
    // Every file stays as it is, this one too: it grows past the limit until
    // a later attempt succeeds.
    nextRotation = now + RETRY_INTERVAL;
    if (!rotationWarned) {
        rotationWarned = true;
        warn(msg, fmt::format("The log file \"{}\" cannot be rotated ({}); it grows past {} bytes until it can.",
                              path, problem, maxSize));
    }
}

void LogFileSink::warn(const spdlog::details::log_msg& msg, const std::string& text) {
    const spdlog::details::log_msg warning(msg.time, msg.source, msg.logger_name, spdlog::level::warn, text);
    spdlog::memory_buf_t formatted;
    formatter_->format(warning, formatted);
    if (appendToLogFile(file, formatted.data(), formatted.size()) == 0) {
        known += formatted.size();
    }
}

bool LogFileSink::reopen() {
    // What was refused may be gone by now (the folder is shared, and whoever
    // planted it may take it away); a path that stays broken costs one
    // attempt a second and no more reports than the first.
    if (clock() - lastFailedOpen < RETRY_INTERVAL) {
        return false;
    }
    try {
        open();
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
    // Where the system offers it, the other writers are kept out from here to
    // the end of the write.
    lock();
    const TimePoint now = clock();
    const bool rotationDue = now >= nextRotation;
    if ((rotationDue && known + formatted.size() > maxSize) || now - lastLook >= LOOK_INTERVAL) {
        look(now);
        // A file that holds nothing takes any record, so a full disk or a
        // record beyond the limit does not rotate empty files.
        if (rotationDue && known > 0 && known + formatted.size() > maxSize) {
            rotate(msg, now, formatted.size());
        }
    }
    const int error = appendToLogFile(file, formatted.data(), formatted.size());
    unlock();
    if (error != 0) {
        throw logFileError("cannot write the log file " + path, error);
    }
    known += formatted.size();
}

void LogFileSink::flush_() {
    if (file != nullptr && std::fflush(file) != 0) {
        throw spdlog::spdlog_ex("cannot flush the log file " + path, errno);
    }
}

} // namespace kvlog
