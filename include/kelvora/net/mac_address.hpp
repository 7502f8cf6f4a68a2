#pragma once

#include <array>
#include <cstdint>

namespace kvc {

// A MAC address, six bytes in wire order.
using MacAddress = std::array<uint8_t, 6>;

} // namespace kvc
