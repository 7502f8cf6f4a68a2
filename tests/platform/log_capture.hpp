/*
 * Captures spdlog output in memory so tests can compare it as level|message strings.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>

// A logger at trace level whose records a test reads back as
// "<level>|<message>".
class LogCapture {
public:
    LogCapture()
        : sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)),
          logger(std::make_shared<spdlog::logger>("capture", sink)) {
        // An empty end-of-line keeps line breaks out of the records; the ring keeps only the last
        // 64.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%l|%v", spdlog::pattern_time_type::local, ""));
        // Set to trace level so that trace records reach the sink.
        logger->set_level(spdlog::level::trace);
    }

    std::vector<std::string> records() const { return sink->last_formatted(); }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::shared_ptr<spdlog::logger> logger;
};
