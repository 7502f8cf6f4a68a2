#pragma once

#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"
#include "kelvora/net/mac_address.hpp"

namespace kvc {

/// One device found by a Profinet DCP scan, or the settings to give one.
/// IPv4 addresses are numbers in host byte order (192.168.0.1 is
/// 0xC0A80001).
struct KV_API ProfinetDevice {
    /// The station name.
    std::string deviceName;
    /// The vendor's text.
    std::string deviceVendor;
    /// The MAC address, by which requests reach the device.
    MacAddress macAddress{};
    /// The IPv4 address.
    uint32_t ipAddress = 0;
    /// The IPv4 network mask.
    uint32_t netMask = 0;
    /// The IPv4 default gateway; 0 for none.
    uint32_t defaultGateway = 0;
};

} // namespace kvc
