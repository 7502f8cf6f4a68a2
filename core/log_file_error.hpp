#pragma once

#include <string>

#include <spdlog/common.h>

namespace kvlog {

// "<what>: <the system's text for error>", for an error number the log
// file's system bodies give (errno, or a Windows error number, each read
// with its own system's text); the logging library's own formatting would
// read a Windows number as an errno value.
std::string logFileErrorText(const std::string& what, int error);

// The same text as the exception the log file's failures leave by.
spdlog::spdlog_ex logFileError(const std::string& what, int error);

} // namespace kvlog
