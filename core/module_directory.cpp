#include "core/module_directory.hpp"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>

#include <boost/filesystem/path.hpp>

namespace kvc {

std::string moduleDirectoryOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    // A module loaded by a relative path is reported relative to the current
    // directory at load time; resolve it so later directory changes don't
    // make us look for plug-ins somewhere else.
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) {
        return {};
    }
    return boost::filesystem::path(resolved).parent_path().string();
}

} // namespace kvc
