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
// becomes "<name>.2.log" and so on up to `maxFiles` kept files, and a new,
// empty "<name>.log" is started. Other writers may share the file (another
// copy of the library in the process, other processes), each with a sink of
// its own: every record is appended whole by one write of the system, and
// the limit is judged by the file's size on disk, so that together they keep
// each file within it (where the system offers no lock that only the
// library's writers hold, two that look at the size at the same moment may
// take it past by a record); a sink whose file another writer has rotated
// away goes on in the new one. The log folder is shared between users, so
// every open (the first one and each after a rotation) refuses a symbolic
// link and anything that is not a regular file, without following or
// blocking on it. Missing folders on the file's path are created first.
// `handlers` are the logging library's file events, called around every
// open and close.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // What tells the sink when to try a refused file again; the steady clock
    // unless a test drives it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens (or creates) the file for appending; a spdlog::spdlog_ex tells
    // why it cannot.
    LogFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles,
                const spdlog::file_event_handlers& handlers = {}, Clock clock = {});
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

protected:
    // A failed write or rotation leaves as a spdlog::spdlog_ex, for the
    // logger's error handler. When the file cannot be opened again after a
    // rotation, records are dropped until an open succeeds: one is tried
    // (silently) with a record that comes a second or more after the last
    // attempt.
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open(bool truncate);
    bool reopen();
    void close();
    void lock();
    void unlock();
    void moveTo(bool truncate);
    void rotate();
    bool isFullFor(std::size_t size) const;
    std::string nameOf(std::size_t index) const;

    const std::string path;
    const std::size_t maxSize;
    const std::size_t maxFiles;
    const spdlog::file_event_handlers handlers;
    const Clock clock;
    std::chrono::steady_clock::time_point lastFailedOpen{};
    std::FILE* file = nullptr;
    bool locked = false;
};

} // namespace kvlog
