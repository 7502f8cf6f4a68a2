#pragma once

#include <cstdint>
#include <string>

#include "kelvora/platform/kvcom.hpp"

namespace platform {

// The system's own text for `code` (an error number or a result code), left
// empty when the system has none; each system has its body in a file of its
// own. A failure answers its result code and leaves `text` empty.
HRESULT systemErrorText(uint32_t code, std::string& text);

} // namespace platform
