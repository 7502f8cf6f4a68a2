#pragma once

#include <string>

namespace kvlog {

// The folder log files go to, as a prefix the file name is appended to
// unchanged (it normally ends in a separator).
std::string getLogDirectory();

// Creates the log folder (one level); failures are ignored because the file
// sink reports what really matters when it opens the file.
void createLogDirectory(const std::string& directory);

} // namespace kvlog
