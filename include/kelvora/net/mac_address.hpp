#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

// A MAC address, six bytes in wire order.
using MacAddress = std::array<uint8_t, 6>;

// False for a null pointer, the all-zero and the all-FF address; true for
// every other address (group addresses included). Reads six bytes.
KV_API bool isNormalMACAddress(const uint8_t* mac);

// True when both pointers are equal or the six bytes are. Both must be
// non-null unless they are equal.
KV_API bool isSameMAC(const uint8_t* a, const uint8_t* b);

// "00:1A:2B:3C:4D:5E" (upper case, "-" as separator on Windows). Cannot fail.
KV_API std::string castMACToString(const uint8_t* mac);

} // namespace kvc
