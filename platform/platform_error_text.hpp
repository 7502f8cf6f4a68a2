#pragma once

#include <cstdint>
#include <string>

#include "kelvora/platform/kvcom.hpp"

namespace platform {

// PlatformGetErrorText of `code` in full: its buffer starts at 256 bytes and
// grows by 256 for as long as the text does not fit (system texts are UTF-8
// and have no fixed length; a cut one would break a character). S_OK, or the
// failure PlatformGetErrorText gave, with `text` empty. std::bad_alloc
// passes on.
HRESULT renderPlatformErrorText(uint32_t code, std::string& text);

} // namespace platform
