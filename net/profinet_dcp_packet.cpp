/*
 * Builds and reads Profinet DCP frames held in a byte vector: a fixed header followed by
 * DCPDataLength bytes of blocks, each an option pair, a big-endian length and its data. create
 * writes a header with a fresh transaction ID and an empty block area, and addDcpOption then
 * appends blocks one at a time, keeping the length field current. Received frames are wrapped with
 * any VLAN tag removed, then read by isValid, isFrame and the block accessors. Every block access
 * goes through walkBlocks, which stops at the first block that is invalid or runs past the data.
 */
#include "net/profinet_dcp_packet.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace kvc {

const uint8_t PROFINET_DCP_HEADER::BROADCAST_MAC[6] = {0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00};

namespace {

constexpr size_t HEADER_SIZE = PROFINET_DCP_HEADER::SIZE;
// DCPDataLength is a 16-bit field, so all blocks together can take at most this many bytes.
constexpr uint32_t MAX_DCP_DATA_LENGTH = 0xFFFF;

// Header field offsets within the frame.
constexpr size_t OFFSET_ETHER_TYPE = 12;
constexpr size_t OFFSET_FRAME_ID = dcp::OFFSET_FRAME_ID;
constexpr size_t OFFSET_SERVICE = 16;
constexpr size_t OFFSET_XID = dcp::OFFSET_XID;
constexpr size_t OFFSET_RESPONSE_DELAY = 22;
constexpr size_t OFFSET_DCP_DATA_LENGTH = 24;
constexpr size_t VLAN_TAG_SIZE = 4;

// Block field offsets within a block.
constexpr size_t BLOCK_OFFSET_LENGTH = 2;
constexpr size_t BLOCK_OFFSET_QUALIFIER = 4;
// After option, suboption and length, a block carries a 2-byte BlockInfo or qualifier, and its
// data starts after that.
constexpr size_t BLOCK_OFFSET_DATA = 6;

// putBigEndian16 converts a host number; putWire16 and hasWire16 copy or compare a value already
// in wire byte order as it stands.
void putBigEndian16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void putWire16(uint8_t* at, uint16_t wireValue) { std::memcpy(at, &wireValue, 2); }

bool hasWire16(const uint8_t* at, uint16_t wireValue) { return std::memcmp(at, &wireValue, 2) == 0; }

// Complete means the walk ended exactly at `length`, Stopped means `visit` declined, and Malformed
// means a block was bad or cut off.
enum class Walk { Complete, Stopped, Malformed };

// Walks the blocks in the first `length` bytes at `blocks`. Every block must
// be valid and lie wholly inside `length`; fewer than 4 bytes left before the
// end is malformed. `visit` returns false to stop early.
template <typename Visit>
Walk walkBlocks(const uint8_t* blocks, size_t length, Visit visit) {
    size_t offset = 0;
    while (offset < length) {
        const size_t remaining = length - offset;
        // For example, with length 10 and a first block that takes 8 bytes, 2 bytes remain, too
        // few for another block header.
        if (remaining < sizeof(DCP_OPTION)) {
            return Walk::Malformed;
        }
        const auto* block = reinterpret_cast<const DCP_OPTION*>(blocks + offset);
        const size_t size = DCP_OPTION::blockSize(block->getBlockLength());
        if (!block->isValid() || size > remaining) {
            return Walk::Malformed;
        }
        if (!visit(block)) {
            return Walk::Stopped;
        }
        offset += size;
    }
    return Walk::Complete;
}

// A start that differs from run to run. std::random_device throws where
// the system offers no entropy source; the clocks and the thread then still
// make a repeat unlikely, and no operation fails for want of randomness.
uint32_t randomStart() {
    try {
        return std::random_device{}();
    } catch (const std::exception&) {
        const auto wall = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        const auto steady = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint64_t mixed = wall ^ (steady << 17) ^ std::hash<std::thread::id>{}(std::this_thread::get_id());
        // Folding the high half into the low half keeps both the fast-changing and the
        // slow-changing bits of the mix in the 32-bit result.
        return static_cast<uint32_t>(mixed ^ (mixed >> 32));
    }
}

} // namespace

uint32_t nextDcpTransactionId() {
    // A random start keeps a late answer to a request of an earlier run, or
    // of an earlier operation, from being taken for the current one.
    static std::atomic<uint32_t> counter{randomStart()};
    // Relaxed order suffices because only the counter's own atomicity matters; concurrent callers
    // still get distinct values until the counter wraps.
    uint32_t xid = counter.fetch_add(1, std::memory_order_relaxed);
    // Zero is skipped because isValid rejects a frame whose Xid is all zero; after wrap-around the
    // counter reaches 0 again.
    while (xid == 0) {
        xid = counter.fetch_add(1, std::memory_order_relaxed);
    }
    return xid;
}

const uint8_t* PROFINET_DCP_HEADER::getFirstDcpOptionPtr() const {
    // A block needs at least 4 bytes (the option pair and the length), so a shorter area has no
    // first block.
    if (getDcpDataLength() < 4) {
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(this) + HEADER_SIZE;
}

bool PROFINET_DCP_HEADER::isValid(size_t frameSize) const {
    if (frameSize < HEADER_SIZE) {
        return false;
    }
    const uint32_t dataLength = getDcpDataLength();
    // Zero means no blocks and is accepted. Otherwise the length must hold a block header, be
    // even, and fit in the bytes after the header; for example, 6 with only 4 bytes after the
    // header fails.
    if (dataLength != 0 && (dataLength < 4 || (dataLength & 1U) != 0 || dataLength > frameSize - HEADER_SIZE)) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(this);
    if (!hasWire16(bytes + OFFSET_ETHER_TYPE, dcp::ETHER_TYPE)) {
        return false;
    }
    static const uint8_t zero[4] = {0, 0, 0, 0};
    // The frame ID and Xid are tested as raw bytes; the service passes when either its ID or its
    // type is non-zero.
    if (std::memcmp(frameId, zero, 2) == 0 || (serviceId == 0 && serviceType == 0) ||
        std::memcmp(xid, zero, 4) == 0) {
        return false;
    }
    // Rejects a frame sent from the address it is sent to, and any frame whose addresses are all
    // zero or all FF.
    if (isSameMAC(destination, source) || !isNormalMACAddress(destination) || !isNormalMACAddress(source)) {
        return false;
    }
    // The visitor accepts every block, so only the structure is checked and Stopped cannot occur.
    return walkBlocks(bytes + HEADER_SIZE, dataLength, [](const DCP_OPTION*) { return true; }) == Walk::Complete;
}

// A length of 1 is never valid; a length of 0, a block with no BlockInfo, is accepted.
bool DCP_OPTION::isValid() const { return !(option == 0 && suboption == 0) && getBlockLength() != 1; }

const uint8_t* DCP_OPTION::getBlockInfoPtr() const {
    if (getBlockLength() < 2 || !isValid()) {
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(this) + BLOCK_OFFSET_QUALIFIER;
}

const uint8_t* DCP_OPTION::getDataPtr() const {
    // A length of exactly 2 holds only the BlockInfo, so there is no data to point at.
    if (getBlockLength() <= 2 || getBlockInfoPtr() == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(this) + BLOCK_OFFSET_DATA;
}

ProfinetDCPPacket::ProfinetDCPPacket(const std::vector<uint8_t>& frame) : data(frame) {
    // A tagged frame has 4 tag bytes at offset 12 and its EtherType at 16. Removing them puts
    // every field at the offsets used here, while untagged or non-DCP frames stay as received.
    if (data.size() >= HEADER_SIZE && !hasWire16(data.data() + OFFSET_ETHER_TYPE, dcp::ETHER_TYPE) &&
        hasWire16(data.data() + OFFSET_ETHER_TYPE + VLAN_TAG_SIZE, dcp::ETHER_TYPE)) {
        data.erase(data.begin() + OFFSET_ETHER_TYPE, data.begin() + OFFSET_ETHER_TYPE + VLAN_TAG_SIZE);
    }
}

bool ProfinetDCPPacket::create(const uint8_t* destination, const uint8_t* source, uint16_t frameId,
                               uint16_t service, uint16_t responseDelay) {
    if (destination == nullptr || source == nullptr) {
        return false;
    }
    // Replaces any earlier content, and the zero fill leaves every unset field at 0, including
    // DCPDataLength, so the packet starts with no blocks.
    data.assign(HEADER_SIZE, 0);
    uint8_t* bytes = data.data();
    std::memcpy(bytes, destination, 6);
    std::memcpy(bytes + 6, source, 6);
    putWire16(bytes + OFFSET_ETHER_TYPE, dcp::ETHER_TYPE);
    putWire16(bytes + OFFSET_FRAME_ID, frameId);
    putWire16(bytes + OFFSET_SERVICE, service);
    // Each create draws a new Xid, so a rebuilt request no longer matches answers to the earlier
    // one.
    const uint32_t xid = nextDcpTransactionId();
    bytes[OFFSET_XID] = static_cast<uint8_t>(xid >> 24);
    bytes[OFFSET_XID + 1] = static_cast<uint8_t>(xid >> 16);
    bytes[OFFSET_XID + 2] = static_cast<uint8_t>(xid >> 8);
    bytes[OFFSET_XID + 3] = static_cast<uint8_t>(xid);
    putWire16(bytes + OFFSET_RESPONSE_DELAY, responseDelay);
    putBigEndian16(bytes + OFFSET_DCP_DATA_LENGTH, 0);
    return true;
}

bool ProfinetDCPPacket::addDcpOption(uint16_t option, const std::vector<uint8_t>& blockData, uint16_t qualifier) {
    if (option == 0) {
        return false;
    }
    // Sizes stay in size_t until they are known to fit the 16-bit fields.
    const size_t dataSize = blockData.size();
    // Data is padded to an even size: 5 bytes become 6, the length field says 7, and the block
    // adds 12 bytes in all.
    const size_t alignedSize = dataSize + (dataSize & 1U);
    if (alignedSize + 6 > MAX_DCP_DATA_LENGTH) {
        return false;
    }
    const PROFINET_DCP_HEADER* header = getHeaderPtr();
    if (header == nullptr) {
        return false;
    }
    const size_t oldLength = header->getDcpDataLength();
    const size_t newLength = oldLength + alignedSize + 6;
    // The second test rejects a length field that claims more bytes than the vector holds, which
    // would place the new block past the real data.
    if (newLength > MAX_DCP_DATA_LENGTH || oldLength > data.size() - HEADER_SIZE) {
        return false;
    }
    // A block appended after a malformed area could never be reached, because every walk stops at
    // the bad block.
    if (walkBlocks(data.data() + HEADER_SIZE, oldLength, [](const DCP_OPTION*) { return true; }) != Walk::Complete) {
        return false;
    }

    // The new block goes right after the last walked one, and any bytes beyond the old block area
    // are overwritten or dropped.
    data.resize(HEADER_SIZE + newLength);
    uint8_t* block = data.data() + HEADER_SIZE + oldLength;
    putWire16(block, option);
    // The length counts the qualifier and the data but not the pad byte.
    putBigEndian16(block + BLOCK_OFFSET_LENGTH, static_cast<uint32_t>(dataSize + 2));
    putWire16(block + BLOCK_OFFSET_QUALIFIER, qualifier);
    std::copy(blockData.begin(), blockData.end(), block + BLOCK_OFFSET_DATA);
    if (alignedSize != dataSize) {
        // The pad byte may be a leftover from a longer earlier vector, which resize leaves
        // untouched, so it is cleared explicitly.
        block[BLOCK_OFFSET_DATA + dataSize] = 0;
    }
    putBigEndian16(data.data() + OFFSET_DCP_DATA_LENGTH, static_cast<uint32_t>(newLength));
    return true;
}

const PROFINET_DCP_HEADER* ProfinetDCPPacket::getHeaderPtr() const {
    if (data.size() < HEADER_SIZE) {
        return nullptr;
    }
    return reinterpret_cast<const PROFINET_DCP_HEADER*>(data.data());
}

bool ProfinetDCPPacket::isValid() const {
    const PROFINET_DCP_HEADER* header = getHeaderPtr();
    return header != nullptr && header->isValid(data.size());
}

// The bytes of blocks that can be walked: DCPDataLength when it is at least
// 4 and even, never more than the packet holds; 0 otherwise.
size_t ProfinetDCPPacket::walkableLength() const {
    const PROFINET_DCP_HEADER* header = getHeaderPtr();
    if (header == nullptr) {
        return 0;
    }
    const size_t dataLength = header->getDcpDataLength();
    if (dataLength < 4 || (dataLength & 1U) != 0) {
        return 0;
    }
    // The clamp keeps a frame whose length field overstates its size from being walked beyond its
    // bytes; walkBlocks then reports the cut block as malformed.
    return std::min(dataLength, data.size() - HEADER_SIZE);
}

const DCP_OPTION* ProfinetDCPPacket::getDcpOptionPtr(uint16_t index) const {
    const size_t length = walkableLength();
    if (length == 0) {
        return nullptr;
    }
    const DCP_OPTION* found = nullptr;
    uint32_t steps = 0;
    // The index counts from 0; an index past the last block, or past a malformed block, leaves
    // `found` null.
    walkBlocks(data.data() + HEADER_SIZE, length, [&](const DCP_OPTION* block) {
        if (steps++ == index) {
            found = block;
            return false;
        }
        return true;
    });
    return found;
}

std::vector<const DCP_OPTION*> ProfinetDCPPacket::getDcpOptions() const {
    std::vector<const DCP_OPTION*> blocks;
    const size_t length = walkableLength();
    if (length != 0) {
        // Blocks before the first malformed one are still returned.
        walkBlocks(data.data() + HEADER_SIZE, length, [&](const DCP_OPTION* block) {
            blocks.push_back(block);
            return true;
        });
    }
    return blocks;
}

bool ProfinetDCPPacket::isFrame(const uint8_t* destination, const uint8_t* source, uint16_t frameId,
                                uint16_t service, uint32_t xid) const {
    if (getHeaderPtr() == nullptr) {
        return false;
    }
    const uint8_t* bytes = data.data();
    // A null MAC matches any address. `xid` is compared against raw memory, so it must be the
    // value getTransmisionId returns, not the number nextDcpTransactionId produced.
    return hasWire16(bytes + OFFSET_FRAME_ID, frameId) && hasWire16(bytes + OFFSET_SERVICE, service) &&
           std::memcmp(bytes + OFFSET_XID, &xid, 4) == 0 &&
           (destination == nullptr || isSameMAC(bytes, destination)) &&
           (source == nullptr || isSameMAC(bytes + 6, source));
}

const uint8_t* ProfinetDCPPacket::getDestinationMACPtr() const {
    return getHeaderPtr() != nullptr ? data.data() : nullptr;
}

const uint8_t* ProfinetDCPPacket::getSourceMACPtr() const {
    return getHeaderPtr() != nullptr ? data.data() + 6 : nullptr;
}

uint32_t ProfinetDCPPacket::getTransmisionId() const {
    uint32_t xid = 0;
    if (getHeaderPtr() != nullptr) {
        // The four wire bytes are copied as they lie in memory, which is the form isFrame and the
        // socket's frame pattern compare against; on a little-endian host the number differs from
        // the one create wrote.
        std::memcpy(&xid, data.data() + OFFSET_XID, 4);
    }
    return xid;
}

} // namespace kvc
