#pragma once

#include <cstdint>

#include "kelvora/core/profinet_device.hpp"
#include "net/profinet_dcp_packet.hpp"

namespace kvc {

// The request frames this library sends, each with a fresh Xid. `source` is
// the adapter's MAC, `destination` the device's. They fail (false) only when
// the blocks do not fit a frame, which for setup means a name too long.

// Identify all (all-selector block) to the DCP multicast address.
bool buildIdentifyAllRequest(ProfinetDCPPacket& packet, const uint8_t* source);
// Set: signal block (makes the device blink).
bool buildBlinkRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source);
// Set: end transaction, then reset to factory settings.
bool buildResetRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source);
// Set: name of station (possibly empty), then IP parameters, with the
// qualifier for a permanent or a temporary setting.
bool buildSetupRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source,
                       const ProfinetDevice& device, bool savePermanent);

} // namespace kvc
