// Windows body: the folder of the module file the loader reports.
#include "core/module_directory.hpp"

#include "platform/windows/module_path.hpp"

namespace kvc {

std::string moduleDirectoryOf(const void* address) {
    const HMODULE module = platform::windows::moduleOf(address);
    if (module == nullptr) {
        return {};
    }
    return platform::windows::parentFolder(platform::windows::moduleFileName(module));
}

} // namespace kvc
