/*
 * Turns one received frame into a ProfinetDevice when it answers a given Identify request. The
 * frame is wrapped in a ProfinetDCPPacket, matched against the request's adapter MAC, frame ID,
 * service and Xid, and then checked whole. Each block is then read by its option pair, and the
 * frame's source address becomes the device's MAC.
 */
#include "net/profinet_dcp_identify.hpp"

#include <algorithm>
#include <cstring>

namespace kvc {

namespace {

constexpr uint32_t IP_PARAMETER_MIN_LENGTH = 14; // BlockInfo + address, mask, gateway

uint32_t readBigEndian32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

// The data of a text block, no longer than the block or the bytes left in
// the frame after the data start.
std::string readText(const DCP_OPTION& block, const uint8_t* frameEnd) {
    const uint8_t* text = block.getDataPtr();
    if (text == nullptr || text >= frameEnd) {
        return {};
    }
    // The block length counts the 2-byte BlockInfo, hence the -2; getDataPtr is null unless the
    // length exceeds 2, so the difference is at least 1. For example, length 10 gives 8 text
    // bytes, or fewer if the frame ends first.
    const size_t length = std::min<size_t>(block.getBlockLength() - 2, static_cast<size_t>(frameEnd - text));
    return std::string(reinterpret_cast<const char*>(text), length);
}

} // namespace

bool parseIdentifyResponse(ProfinetDevice& device, const ProfinetDCPPacket& request,
                           const std::vector<uint8_t>& frame, std::string& reason) {
    const ProfinetDCPPacket packet(frame);
    // Only the destination is pinned, to the adapter MAC the request was sent from; any device may
    // be the source.
    if (!packet.isFrame(request.getSourceMACPtr(), nullptr, dcp::FRAME_ID_IDENTIFY_RESPONSE,
                        dcp::SERVICE_IDENTIFY_RESPONSE, request.getTransmisionId())) {
        reason = "Unexpected frame.";
        return false;
    }
    if (!packet.isValid()) {
        reason = "The packet is not valid.";
        return false;
    }

    const uint8_t* frameEnd = packet.getData().data() + packet.size();
    for (const DCP_OPTION* block : packet.getDcpOptions()) {
        uint16_t pair = 0;
        // The option and suboption bytes are taken unconverted, as they lie on the wire, to
        // compare directly with the dcp option constants.
        std::memcpy(&pair, block, 2);
        // Both the block's own length and the bytes left in the frame must cover the 12 bytes read
        // below; a shorter block is skipped and the IP fields keep their old values.
        if (pair == dcp::OPTION_IP_PARAMETER && block->getBlockLength() >= IP_PARAMETER_MIN_LENGTH &&
            frameEnd - block->getDataPtr() >= 12) {
            const uint8_t* data = block->getDataPtr();
            device.ipAddress = readBigEndian32(data);
            device.netMask = readBigEndian32(data + 4);
            device.defaultGateway = readBigEndian32(data + 8);
        } else if (pair == dcp::OPTION_NAME_OF_STATION) {
            device.deviceName = readText(*block, frameEnd);
        } else if (pair == dcp::OPTION_DEVICE_VENDOR) {
            device.deviceVendor = readText(*block, frameEnd);
        }
    }

    // The MAC is stored before it is checked, so on a false return `device` may already hold data
    // from this frame.
    std::memcpy(device.macAddress.data(), packet.getSourceMACPtr(), 6);
    if (!isNormalMACAddress(device.macAddress.data())) {
        reason = "Invalid physical address.";
        return false;
    }
    return true;
}

} // namespace kvc
