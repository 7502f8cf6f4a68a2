#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelvora/net/mac_address.hpp"

namespace kvc {

// Two bytes as they stand in a frame, held in a uint16_t whose memory holds
// them in that order. FrameIDs, service pairs, option pairs, qualifiers and
// the EtherType travel through the packet API in this form.
constexpr uint16_t wireOrder16(uint8_t first, uint8_t second) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint16_t>((first << 8) | second);
#else
    return static_cast<uint16_t>((second << 8) | first);
#endif
}

// Wire-order constants of the DCP frames this library sends and reads.
namespace dcp {
// Where header fields stand in a frame without a VLAN tag.
constexpr uint16_t OFFSET_FRAME_ID = 14;
constexpr uint16_t OFFSET_XID = 18;
constexpr uint16_t ETHER_TYPE = wireOrder16(0x88, 0x92);
constexpr uint16_t FRAME_ID_SET = wireOrder16(0xFE, 0xFD);
constexpr uint16_t FRAME_ID_IDENTIFY_REQUEST = wireOrder16(0xFE, 0xFE);
constexpr uint16_t FRAME_ID_IDENTIFY_RESPONSE = wireOrder16(0xFE, 0xFF);
constexpr uint16_t SERVICE_SET_REQUEST = wireOrder16(4, 0);
constexpr uint16_t SERVICE_SET_RESPONSE = wireOrder16(4, 1);
constexpr uint16_t SERVICE_IDENTIFY_REQUEST = wireOrder16(5, 0);
constexpr uint16_t SERVICE_IDENTIFY_RESPONSE = wireOrder16(5, 1);
constexpr uint16_t RESPONSE_DELAY = wireOrder16(0x00, 0x01);
constexpr uint16_t OPTION_IP_PARAMETER = wireOrder16(0x01, 0x02);
constexpr uint16_t OPTION_DEVICE_VENDOR = wireOrder16(0x02, 0x01);
constexpr uint16_t OPTION_NAME_OF_STATION = wireOrder16(0x02, 0x02);
constexpr uint16_t OPTION_END_TRANSACTION = wireOrder16(0x05, 0x02);
constexpr uint16_t OPTION_SIGNAL = wireOrder16(0x05, 0x03);
constexpr uint16_t OPTION_RESET_TO_FACTORY = wireOrder16(0x05, 0x05);
constexpr uint16_t OPTION_ALL_SELECTOR = wireOrder16(0xFF, 0xFF);
constexpr uint16_t QUALIFIER_TEMPORARY = wireOrder16(0x00, 0x00);
constexpr uint16_t QUALIFIER_PERMANENT = wireOrder16(0x00, 0x01);
} // namespace dcp

// View of the 26 bytes of Ethernet and DCP header at the start of a frame.
// Only byte arrays, so it has no padding and may sit at any address.
struct PROFINET_DCP_HEADER {
    uint8_t destination[6];
    uint8_t source[6];
    uint8_t etherType[2];
    uint8_t frameId[2];
    uint8_t serviceId;
    uint8_t serviceType;
    uint8_t xid[4];
    uint8_t responseDelay[2];
    uint8_t dcpDataLength[2];

    static constexpr size_t SIZE = 26;
    // Destination of Identify requests.
    static const uint8_t BROADCAST_MAC[6];

    // n rounded up to even; computed in 32 bits so 0xFFFF gives 0x10000.
    static uint32_t alignSize2(uint32_t n) { return n + (n & 1U); }

    // DCPDataLength as a number.
    uint32_t getDcpDataLength() const { return (uint32_t(dcpDataLength[0]) << 8) | dcpDataLength[1]; }

    // The first block, or null when DCPDataLength is below 4. The caller
    // guarantees that the frame really holds DCPDataLength bytes of blocks.
    const uint8_t* getFirstDcpOptionPtr() const;

    // Whether a frame of frameSize bytes starting with this header is a
    // well-formed DCP frame whose blocks fill DCPDataLength exactly.
    bool isValid(size_t frameSize) const;
};
static_assert(sizeof(PROFINET_DCP_HEADER) == 26, "the header view covers exactly the 26 header bytes");
static_assert(alignof(PROFINET_DCP_HEADER) == 1, "the header view may sit at any address");

// View of one block: Option, Suboption, DCPBlockLength, then BlockQualifier
// or BlockInfo and the data.
struct DCP_OPTION {
    uint8_t option;
    uint8_t suboption;
    uint8_t dcpBlockLength[2];

    uint32_t getBlockLength() const { return (uint32_t(dcpBlockLength[0]) << 8) | dcpBlockLength[1]; }
    // Bytes the block occupies in a frame, padding included.
    static uint32_t blockSize(uint32_t blockLength) {
        return blockLength == 0 ? 4 : PROFINET_DCP_HEADER::alignSize2(blockLength) + 4;
    }

    // False when Option and Suboption are both 0 or DCPBlockLength is 1.
    bool isValid() const;
    // The qualifier / BlockInfo (block + 4) when DCPBlockLength >= 2 and the
    // block is valid, else null.
    const uint8_t* getBlockInfoPtr() const;
    // The data (block + 6) when DCPBlockLength > 2, else null.
    const uint8_t* getDataPtr() const;
};
static_assert(sizeof(DCP_OPTION) == 4, "the block view covers the 4 bytes before the qualifier");

// One whole Ethernet frame carrying DCP, from the destination MAC on.
class ProfinetDCPPacket {
public:
    ProfinetDCPPacket() = default;
    // Copy of a received frame; one 802.1Q tag in front of the DCP EtherType
    // is removed.
    explicit ProfinetDCPPacket(const std::vector<uint8_t>& frame);
    virtual ~ProfinetDCPPacket() = default;

    // Makes the packet a bare 26-byte request header with a fresh Xid and
    // no blocks. frameId, service and responseDelay are in wire order.
    bool create(const uint8_t* destination, const uint8_t* source, uint16_t frameId, uint16_t service,
                uint16_t responseDelay);

    // Appends one block with DCPBlockLength = data size + 2. False (packet
    // unchanged) for option pair 0, no header, data that would not fit the
    // 16-bit lengths, or existing blocks that do not walk cleanly.
    bool addDcpOption(uint16_t option, const std::vector<uint8_t>& data, uint16_t qualifier);

    // The header, or null when the packet has fewer than 26 bytes.
    const PROFINET_DCP_HEADER* getHeaderPtr() const;
    // PROFINET_DCP_HEADER::isValid over the whole packet; false without header.
    bool isValid() const;
    // The index-th block (from 0), or null when there is no such block
    // inside both DCPDataLength and the packet.
    const DCP_OPTION* getDcpOptionPtr(uint16_t index) const;
    // Every block in order, walked once as getDcpOptionPtr walks them.
    std::vector<const DCP_OPTION*> getDcpOptions() const;
    // Whether the header has this FrameID, service pair (wire order) and Xid
    // (as stored) and, when given, these MAC addresses.
    bool isFrame(const uint8_t* destination, const uint8_t* source, uint16_t frameId, uint16_t service,
                 uint32_t xid) const;
    const uint8_t* getDestinationMACPtr() const;
    const uint8_t* getSourceMACPtr() const;
    // The Xid as its 4 wire bytes stand in memory; 0 without a header.
    uint32_t getTransmisionId() const;

    const std::vector<uint8_t>& getData() const { return data; }
    size_t size() const { return data.size(); }

private:
    size_t walkableLength() const;

    std::vector<uint8_t> data;
};

// The next transaction identifier: a per-process counter with a random
// start, never 0.
uint32_t nextDcpTransactionId();

} // namespace kvc
