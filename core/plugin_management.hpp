#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/log_types.hpp"

namespace kvc {

// The loaded protocol plug-ins. Forwards logging level and callback to every
// plug-in.
class PluginManagement {
public:
    PluginManagement() = default;
    PluginManagement(const PluginManagement&) = delete;
    PluginManagement& operator=(const PluginManagement&) = delete;

    void setLoggingLevel(LogLevel level);
    void setLoggingCallback(KvcLoggingCallback* callback, LogModule module);
    void unsetLoggingCallback();

    static std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
