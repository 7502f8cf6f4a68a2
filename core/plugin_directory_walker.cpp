#include "core/plugin_directory_walker.hpp"

#include <algorithm>
#include <regex>

#include "core/path_text.hpp"

namespace kvc {

namespace {

#if defined(_WIN32)
constexpr const char* PLUGIN_FILE_PATTERN = "kelvoram_.*\\.dll";
#else
constexpr const char* PLUGIN_FILE_PATTERN = "libkelvoram_.*\\.so";
#endif

} // namespace

void DllDirectoryWalker::removeAllNonDllFiles(std::vector<boost::filesystem::path>& paths) {
    // A search, not a whole match: "libkelvoram_x.so.1" is a plug-in, and so
    // is every file of a folder whose own path matches.
    static const std::regex pattern(PLUGIN_FILE_PATTERN, std::regex::ECMAScript);
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const boost::filesystem::path& path) {
                                   return !std::regex_search(textOfPath(path), pattern);
                               }),
                paths.end());
}

} // namespace kvc
