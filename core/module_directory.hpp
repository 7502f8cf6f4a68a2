#pragma once

#include <string>

namespace kvc {

// The absolute folder of the loaded module that contains `address`, without a
// trailing separator: the folder of the name the module was loaded by, with
// symbolic links left as they are. Empty when the loader cannot name the
// module.
std::string moduleDirectoryOf(const void* address);

} // namespace kvc
