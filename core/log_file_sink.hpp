#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include <spdlog/common.h>
#include <spdlog/sinks/base_sink.h>

namespace kvlog {

// A log file that rotates by size: when a record would take the file past
// `maxSize` bytes, "<name>.log" becomes "<name>.1.log", "<name>.1.log"
// becomes "<name>.2.log" and so on up to `maxFiles` kept files (the oldest
// is removed), and a new "<name>.log" is started.
//
// Other writers may share the file (another copy of the library in the
// process, other processes), each with a sink of its own:
// - Every record is appended whole by one write of the system.
// - A sink counts what it writes and looks at the file itself (its name and
//   its size on disk, the other writers' records included) only when its
//   count says the file may be full, and otherwise at a record that comes
//   a millisecond or more after its last look. A sink that logs less often
//   looks before every record; a busy one may put a millisecond's records
//   into a file that was rotated away (they stay in the rotated file) or
//   deleted (they go with it), and the writers together may take a file past
//   the limit by what they log in a millisecond.
// - A sink whose file has been rotated away, renamed or deleted goes on in
//   the file that has the name now, starting it when nothing has.
// - Only one writer rotates a file: under a lock on it that a writer waits
//   for only a short while (anyone who can open the file can hold it), and
//   only when the file is, once it holds the lock, still the one found full
//   and still under its name.
// - A rotation that cannot be done (a file another user owns in a sticky
//   folder, a file held open without delete sharing on Windows, the lock
//   held too long) leaves every file as it is: the file grows past the limit,
//   a warning record in it says so once, and the rotation is tried again a
//   second later. A move that failed half-way leaves a gap among the older
//   files, which the next rotation fills without dropping another file.
//
// The log folder is shared between users, so every open (the first one and
// each later one) refuses a symbolic link and anything that is not a regular
// file, without following or blocking on it. Missing folders on the file's
// path are created first. `handlers` are the logging library's file events,
// called around every open and close.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // What tells the sink when to look at the file, when to try a refused
    // file or a failed rotation again; the steady clock unless a test drives
    // it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens (or creates) the file for appending; a spdlog::spdlog_ex tells
    // why it cannot.
    LogFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles,
                const spdlog::file_event_handlers& handlers = {}, Clock clock = {});
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

protected:
    // A failed write leaves as a spdlog::spdlog_ex, for the logger's error
    // handler. When the file that has the name cannot be opened (at a move),
    // records are dropped until an open succeeds: one is tried (silently)
    // with a record that comes a second or more after the last attempt.
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class RotationLock { Taken, Moved, Failed };

    void open();
    bool reopen();
    void close();
    void lock();
    void unlock();
    void moveTo();
    void look(TimePoint now);
    void rotate(const spdlog::details::log_msg& msg, TimePoint now, std::size_t recordSize);
    RotationLock takeRotationLock(std::string& problem, std::size_t& size);
    std::string shiftFiles();
    void warn(const spdlog::details::log_msg& msg, const std::string& text);
    std::string nameOf(std::size_t index) const;

    const std::string path;
    const std::size_t maxSize;
    const std::size_t maxFiles;
    const spdlog::file_event_handlers handlers;
    const Clock clock;
    TimePoint lastFailedOpen{};
    TimePoint lastLook{};
    TimePoint nextRotation{};
    // The file's size at the last look plus what this sink wrote since.
    std::size_t known = 0;
    std::FILE* file = nullptr;
    bool locked = false;
    bool rotationWarned = false;
};

} // namespace kvlog
