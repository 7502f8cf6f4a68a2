#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "core/callback_distributor.hpp"
#include "core/log_escape.hpp"
#include "kelvora/core/log_types.hpp"

namespace kvlog {

// One logger per log module, writing to standard output and to a rotating
// file "<log directory><module>.log". The only way a component obtains its
// logger.
class Logger {
public:
    // The module's logger; every name that is not a known module shares the
    // logger "kelvora_unknown".
    static std::shared_ptr<spdlog::logger> getLogger(std::string module);

    explicit Logger(std::string name);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    std::shared_ptr<spdlog::logger> logger;
};

// The sink on this copy's core logger through which a logging callback is
// attached, also when another copy of the library registered the core logger
// first; null only when none could be made.
std::shared_ptr<CallbackDistributor> getCoreCallbackDistributor();

// The pattern of every log line and of the callback sink's formatted text.
inline constexpr const char* LOG_PATTERN = "[%H:%M:%S.%f] [%L] %v";

#if defined(_WIN32)
inline constexpr const char* LOG_EOL = "\r\n";
#else
inline constexpr const char* LOG_EOL = "\n";
#endif

} // namespace kvlog
