/*
 * Builds the DCP request frames the library sends into a caller's packet. Each builder first calls
 * create, which gives a bare header with a new Xid, then appends blocks with addDcpOption in the
 * order the request needs them. The && chain stops at the first failing step, so on false the
 * packet may hold the header and the blocks added before the failing one.
 */
#include "net/profinet_dcp_requests.hpp"

#include <vector>

namespace kvc {

namespace {

// Most significant byte first, so 0xC0A80001 is appended as C0 A8 00 01.
void appendBigEndian32(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 24));
    bytes.push_back(static_cast<uint8_t>(value >> 16));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// Every Set request uses the same FrameID, service pair and response delay; only the blocks that
// follow differ.
bool createSet(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source) {
    return packet.create(destination, source, dcp::FRAME_ID_SET, dcp::SERVICE_SET_REQUEST, dcp::RESPONSE_DELAY);
}

} // namespace

bool buildIdentifyAllRequest(ProfinetDCPPacket& packet, const uint8_t* source) {
    // The all-selector block gets empty data, so its DCPBlockLength is 2: the qualifier alone.
    return packet.create(PROFINET_DCP_HEADER::BROADCAST_MAC, source, dcp::FRAME_ID_IDENTIFY_REQUEST,
                         dcp::SERVICE_IDENTIFY_REQUEST, dcp::RESPONSE_DELAY) &&
           packet.addDcpOption(dcp::OPTION_ALL_SELECTOR, {}, dcp::QUALIFIER_TEMPORARY);
}

bool buildBlinkRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source) {
    // Qualifier 00 00, then the signal value 00 01 00 00: block length 6.
    return createSet(packet, destination, source) &&
           packet.addDcpOption(dcp::OPTION_SIGNAL, {0x00, 0x01, 0x00, 0x00}, dcp::QUALIFIER_TEMPORARY);
}

bool buildResetRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source) {
    // End transaction is appended before reset to factory, and the blocks stay in the frame in the
    // order they are added.
    return createSet(packet, destination, source) &&
           packet.addDcpOption(dcp::OPTION_END_TRANSACTION, {}, dcp::QUALIFIER_TEMPORARY) &&
           packet.addDcpOption(dcp::OPTION_RESET_TO_FACTORY, {}, dcp::QUALIFIER_TEMPORARY);
}

bool buildSetupRequest(ProfinetDCPPacket& packet, const uint8_t* destination, const uint8_t* source,
                       const ProfinetDevice& device, bool savePermanent) {
    // The name block and the IP block carry the same qualifier.
    const uint16_t qualifier = savePermanent ? dcp::QUALIFIER_PERMANENT : dcp::QUALIFIER_TEMPORARY;
    std::vector<uint8_t> ipParameters;
    // Address, mask and gateway, 4 bytes each, make 12 data bytes and so a block length of 14.
    appendBigEndian32(ipParameters, device.ipAddress);
    appendBigEndian32(ipParameters, device.netMask);
    appendBigEndian32(ipParameters, device.defaultGateway);
    // The name's bytes are copied as they are, with no terminator; an empty name gives a block
    // holding only its qualifier.
    const std::vector<uint8_t> name(device.deviceName.begin(), device.deviceName.end());
    return createSet(packet, destination, source) &&
           packet.addDcpOption(dcp::OPTION_NAME_OF_STATION, name, qualifier) &&
           packet.addDcpOption(dcp::OPTION_IP_PARAMETER, ipParameters, qualifier);
}

} // namespace kvc
