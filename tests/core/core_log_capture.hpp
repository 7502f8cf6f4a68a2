/*
 * Captures what the core logger writes while an instance lives: the constructor adds a ring buffer
 * sink holding the last 1000 messages to the core callback distributor and lowers the logger to
 * trace, and the destructor restores the level and removes the sink.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/logger.hpp"

namespace kvtest {

// Records what the core logger writes, at every level, while it exists.
class CoreLogCapture {
public:
    CoreLogCapture()
        : logger(kvlog::Logger::getLogger("kelvora_core")), previousLevel(logger->level()),
          sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
        // Keeps only the message text, so has() matches without a time or level prefix.
        sink->set_pattern("%v");
        kvlog::getCoreCallbackDistributor()->add_sink(sink);
        logger->set_level(spdlog::level::trace);
    }
    ~CoreLogCapture() {
        logger->set_level(previousLevel);
        kvlog::getCoreCallbackDistributor()->remove_sink(sink);
    }
    // A copy would remove the same sink and restore the level a second time.
    CoreLogCapture(const CoreLogCapture&) = delete;
    CoreLogCapture& operator=(const CoreLogCapture&) = delete;

    std::vector<std::string> lines() const { return sink->last_formatted(); }

    // True when a message contains `text`.
    bool has(const std::string& text) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    std::shared_ptr<spdlog::logger> logger;
    // Read from logger in the initializer list, which runs in declaration order, so logger must
    // stay declared first.
    spdlog::level::level_enum previousLevel;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

} // namespace kvtest
