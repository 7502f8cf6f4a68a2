#pragma once

#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"
#include "kelvora/net/mac_address.hpp"

namespace kvc {

// One device found by a Profinet DCP scan. Addresses are in host byte order.
struct KV_API ProfinetDevice {
    std::string deviceName;
    std::string deviceVendor;
    MacAddress macAddress{};
    uint32_t ipAddress = 0;
    uint32_t netMask = 0;
    uint32_t defaultGateway = 0;
};

} // namespace kvc
