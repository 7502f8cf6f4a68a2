#include "core/plugin_management.hpp"

#include "core/logger.hpp"

namespace kvc {

std::shared_ptr<spdlog::logger> PluginManagement::logger = kvlog::Logger::getLogger(kvlog::KELVORA_CORE);

void PluginManagement::setLoggingLevel(LogLevel level) {
    (void)level;
}

void PluginManagement::setLoggingCallback(KvcLoggingCallback* callback, LogModule module) {
    (void)callback;
    (void)module;
}

void PluginManagement::unsetLoggingCallback() {}

} // namespace kvc
