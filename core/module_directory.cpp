#include "core/module_directory.hpp"

#include <dlfcn.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

namespace kvc {

std::string moduleDirectoryOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    // The folder of the name the module was loaded by, not of the file a
    // symbolic link leads to: plug-ins installed beside a link to the library
    // belong to it. A relative name is relative to the current directory at
    // load time; made absolute now, later directory changes don't move it.
    boost::system::error_code error;
    const boost::filesystem::path file = boost::filesystem::absolute(info.dli_fname, error);
    if (error) {
        return {};
    }
    return file.parent_path().string();
}

} // namespace kvc
