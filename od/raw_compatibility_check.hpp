#pragma once

#include <string_view>

namespace kvc {

// A look at the raw bytes of an XML dictionary that decides, without parsing
// it, whether it may fit a device: after the start tag of objectDictionary,
// the device name in single quotes is the value of an attribute of a
// defaultValue element (tag in any letter case) whose text is, apart from
// blanks (bytes below '!'), exactly the firmware build identifier. Reads the
// text a bounded number of times whatever it holds, so a hostile file costs
// time in proportion to its size.
bool mayBeCompatible(std::string_view text, std::string_view deviceName, std::string_view firmwareBuildId);

} // namespace kvc
