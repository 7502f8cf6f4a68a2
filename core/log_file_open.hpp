#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kvlog {

// What the rotating log file needs of the system; each system has its own
// bodies (log_file_open.cpp). The log folder is shared between users, so a
// log file is only ever a regular file reached without following a link.

// Opens path for appending, creating it (and the folders on its way when
// they are missing), and truncating it first when asked.
// Refuses a symbolic link (or other reparse point) and anything that is not
// a regular file, without following or blocking on it. The stream, and the
// file's size in size; throws spdlog::spdlog_ex telling why it cannot.
std::FILE* openLogFile(const std::string& path, bool truncate, std::size_t& size);

// Renames from to to, replacing a file (or link) named to; never follows a
// link. 0, also when from does not exist; otherwise the system's error
// number.
int renameLogFile(const std::string& from, const std::string& to);

// The size the open file has on disk; false when it cannot be told.
bool logFileSize(std::FILE* file, std::size_t& size);

} // namespace kvlog
