#pragma once

#include <cstdint>
#include <string>

namespace platform::windows {

// The system's text for a Windows error number or result code, in UTF-8
// (in the user's default language), without the line end and blanks the
// system appends; empty when the system has none.
std::string systemMessage(uint32_t code);

} // namespace platform::windows
