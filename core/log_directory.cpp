/*
 * Chooses the log folder from KELVORA_LOG_DIR or a fixed default, and creates it one level deep.
 */
#include "core/log_directory.hpp"

#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

namespace kvlog {

std::string getLogDirectory() {
    const char* value = std::getenv("KELVORA_LOG_DIR");
    // An unset variable and an empty one both give the default.
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    return "/var/tmp/Velquor/";
}

void createLogDirectory(const std::string& directory) {
    (void)::mkdir(directory.c_str(), 07777);
}

} // namespace kvlog
