/*
 * Builds log-file error texts, and exceptions carrying them, by joining the caller's words with
 * the system's text for an error number.
 */
#include "core/log_file_error.hpp"

#include "core/os_error.hpp"

namespace kvlog {

std::string logFileErrorText(const std::string& what, int error) {
    return what + ": " + kvc::OsError::getOsErrorText(error);
}

spdlog::spdlog_ex logFileError(const std::string& what, int error) {
    return spdlog::spdlog_ex(logFileErrorText(what, error));
}

} // namespace kvlog
