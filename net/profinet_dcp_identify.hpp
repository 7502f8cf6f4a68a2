#pragma once

#include <string>
#include <vector>

#include "kelvora/core/profinet_device.hpp"
#include "net/profinet_dcp_packet.hpp"

namespace kvc {

// Reads one received frame as the answer of a device to an Identify
// `request`. Fills `device` (name, vendor, IP parameters, MAC = the frame's
// source) and returns true; otherwise returns false with `reason` set to
// "Unexpected frame." (not an answer to this request), "The packet is not
// valid." or "Invalid physical address." (all-zero or all-FF source).
bool parseIdentifyResponse(ProfinetDevice& device, const ProfinetDCPPacket& request,
                           const std::vector<uint8_t>& frame, std::string& reason);

} // namespace kvc
