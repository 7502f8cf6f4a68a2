#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>

#include "core/logger.hpp"

namespace kvlog {

// Hands every record to an application's logging callback: the message, the
// line formatted with the library's pattern, the logger name, the level
// number, milliseconds since the epoch and the thread id.
//
// The mutex guards the formatting only; the callback runs with no lock held,
// since it may call the accessor, which logs again and may wait for another
// thread that is logging too. Several threads may therefore be inside the
// callback at once.
template <typename Mutex>
class callback_sink : public spdlog::sinks::sink {
public:
    using Function = std::function<void(const std::string& payload, const std::string& formatted,
                                        const std::string& loggerName, unsigned level, uint64_t timeSinceEpoch,
                                        size_t threadId)>;

    explicit callback_sink(Function function)
        : ownFormatter(std::make_unique<spdlog::pattern_formatter>(LOG_PATTERN, spdlog::pattern_time_type::local,
                                                                   LOG_EOL)),
          function(std::move(function)) {}

    void log(const spdlog::details::log_msg& msg) override {
        if (!function) {
            return;
        }
        spdlog::memory_buf_t formatted;
        {
            std::lock_guard<Mutex> lock(mutex);
            ownFormatter->format(msg, formatted);
        }
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count();
        // An exception from the callback goes on to the logger's error handler.
        function(std::string(msg.payload.data(), msg.payload.size()),
                 std::string(formatted.data(), formatted.size()),
                 std::string(msg.logger_name.data(), msg.logger_name.size()), static_cast<unsigned>(msg.level),
                 static_cast<uint64_t>(millis), msg.thread_id);
    }

    void flush() override {}

    // The line handed to the callback always has the library's own format.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    Mutex mutex;
    std::unique_ptr<spdlog::formatter> ownFormatter;
    Function function;
};

using callback_sink_mt = callback_sink<std::mutex>;

} // namespace kvlog
