#pragma once

#include <string>

namespace kvc {

// The absolute folder of the loaded module that contains `address`, without a
// trailing separator; empty when the loader cannot name the module.
std::string moduleDirectoryOf(const void* address);

} // namespace kvc
