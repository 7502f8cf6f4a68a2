#pragma once

#include <string>

namespace platform::posix {

// The system's text of an errno number, empty when it has none. Thread safe,
// unlike strerror.
std::string errnoText(int error);

} // namespace platform::posix
