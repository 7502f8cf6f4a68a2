/*
 * Checks how the DCP packet class handles frames. It must judge hostile received frames without
 * reading past their end, strip one VLAN tag, hand out block pointers, refuse blocks it cannot
 * add, zero padding bytes and match frames by their identity fields. Test frames come from the
 * kvtest fixture helpers, with the first address argument as destination and the second as source.
 * A packet is either built from received bytes or made with create() and then grown with
 * addDcpOption().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/dcp_frames.hpp"
#include "net/profinet_dcp_packet.hpp"

namespace {

using kvtest::Bytes;
using kvtest::hex;
using kvtest::operator+;

// The two addresses differ and neither is all-zero or all-FF, so only the cases that swap them in
// on purpose trip the address checks.
const Bytes HOST = hex("02 00 00 00 00 01");
const Bytes DEVICE = hex("02 00 00 00 00 02");

// Builds an identify response with Xid 0x12345678 from DEVICE to HOST. A non-negative dataLength
// is written in place of the real block length, so cases can claim lengths the blocks do not
// match.
Bytes identifyAnswer(const Bytes& blocks, int dataLength = -1) {
    return kvtest::frame(HOST, DEVICE, 0xFEFF, 5, 1, 0x12345678, blocks, dataLength);
}

// 0xFFFF must round up to 0x10000, not wrap to 0, or an odd maximum-length block would look like
// it needs no space.
TEST(ProfinetDcpPacket, AlignSize2DoesNotWrapAt16Bits) {
    EXPECT_EQ(kvc::PROFINET_DCP_HEADER::alignSize2(0), 0u);
    EXPECT_EQ(kvc::PROFINET_DCP_HEADER::alignSize2(5), 6u);
    EXPECT_EQ(kvc::PROFINET_DCP_HEADER::alignSize2(0xFFFF), 0x10000u);
}

// Frames read from the network are hostile: every one of these must be
// judged without reading outside the frame (ASan/UBSan build).
TEST(ProfinetDcpPacket, ValidityOfReceivedFrames) {
    const Bytes name = kvtest::textBlock(2, 2, "dev-1");
    const struct {
        const char* what;
        Bytes frame;
        bool valid;
    } cases[] = {
        {"no blocks", identifyAnswer({}), true},
        {"name and IP blocks", identifyAnswer(name + kvtest::ipBlock(0xC0A80002, 0xFFFFFF00, 0)), true},
        {"block of length 0", identifyAnswer(hex("02 02 00 00")), true},
        {"trailing Ethernet padding", [&] { Bytes f = identifyAnswer(name); f.resize(f.size() + 20); return f; }(),
         true},
        {"25 bytes", [&] { Bytes f = identifyAnswer({}); f.pop_back(); return f; }(), false},
        {"empty", Bytes(), false},
        {"data length 5", identifyAnswer(hex("02 02 00 01 00"), 5), false},
        {"data length 2", identifyAnswer(hex("02 02"), 2), false},
        {"data length past the frame", identifyAnswer(name, static_cast<int>(name.size()) + 2), false},
        {"data length 0xFFFF", identifyAnswer(name, 0xFFFF), false},
        {"data length 0xFFFE", identifyAnswer(name, 0xFFFE), false},
        {"block length 1", identifyAnswer(hex("02 02 00 01 00 00")), false},
        {"option pair 0", identifyAnswer(hex("00 00 00 02 00 00")), false},
        {"block length odd without padding room", identifyAnswer(hex("02 02 00 03 00 00")), false},
        {"block length 0xFFFF", identifyAnswer(hex("02 02 FF FF 00 00")), false},
        {"block length 0xFFFE", identifyAnswer(hex("02 02 FF FE 00 00")), false},
        {"blocks shorter than data length", identifyAnswer(name + hex("00 00"), static_cast<int>(name.size()) + 2),
         false},
        {"2 bytes left after a block", identifyAnswer(name + hex("02 02")), false},
        {"source equals destination", kvtest::frame(HOST, HOST, 0xFEFF, 5, 1, 1, {}), false},
        {"all-zero source", kvtest::frame(HOST, hex("00 00 00 00 00 00"), 0xFEFF, 5, 1, 1, {}), false},
        {"all-FF source", kvtest::frame(HOST, hex("FF FF FF FF FF FF"), 0xFEFF, 5, 1, 1, {}), false},
        {"all-zero destination", kvtest::frame(hex("00 00 00 00 00 00"), DEVICE, 0xFEFF, 5, 1, 1, {}), false},
        {"Xid 0", kvtest::frame(HOST, DEVICE, 0xFEFF, 5, 1, 0, {}), false},
        {"FrameID 0", kvtest::frame(HOST, DEVICE, 0x0000, 5, 1, 1, {}), false},
        {"service pair 0", kvtest::frame(HOST, DEVICE, 0xFEFF, 0, 0, 1, {}), false},
        {"other EtherType", [&] { Bytes f = identifyAnswer({}); f[13] = 0x93; return f; }(), false},
    };
    // Each frame is judged, and then up to four block pointers and the full block walk are
    // exercised on it, valid or not.
    for (const auto& c : cases) {
        const kvc::ProfinetDCPPacket packet(c.frame);
        EXPECT_EQ(packet.isValid(), c.valid) << c.what;
        // Walking must stay inside the frame whatever the lengths claim.
        for (uint16_t i = 0; i < 4; ++i) {
            // A block starts with a 4-byte option, suboption and length header, so any pointer
            // handed out must leave those 4 bytes inside the frame.
            if (const kvc::DCP_OPTION* block = packet.getDcpOptionPtr(i)) {
                const uint8_t* end = packet.getData().data() + packet.size();
                EXPECT_LE(reinterpret_cast<const uint8_t*>(block) + 4, end) << c.what;
            }
        }
        // The result is dropped on purpose. The call only gives the sanitizers a chance to catch a
        // walk past the end.
        packet.getDcpOptions();
    }
}

TEST(ProfinetDcpPacket, OneVlanTagIsRemoved) {
    const Bytes plain = identifyAnswer(kvtest::textBlock(2, 2, "x"));
    // The 12 bytes copied first are the destination and source addresses. The 802.1Q tag goes
    // right after them, ahead of the real EtherType.
    Bytes tagged(plain.begin(), plain.begin() + 12);
    kvtest::append(tagged, hex("81 00 00 05"));
    tagged.insert(tagged.end(), plain.begin() + 12, plain.end());

    const kvc::ProfinetDCPPacket packet(tagged);
    // After the 4 tag bytes are removed, the stored data must equal the untagged frame byte for
    // byte.
    EXPECT_EQ(packet.getData(), plain);
    EXPECT_TRUE(packet.isValid());
}

TEST(ProfinetDcpPacket, BlockPointers) {
    const kvc::ProfinetDCPPacket packet(
        identifyAnswer(hex("02 02 00 02 00 00") + kvtest::textBlock(2, 1, "abc") + hex("05 02 00 00")));
    ASSERT_TRUE(packet.isValid());
    // A block of length 2 holds only its 2 block-info bytes, so there is block info but no data.
    const kvc::DCP_OPTION* onlyInfo = packet.getDcpOptionPtr(0);
    ASSERT_NE(onlyInfo, nullptr);
    EXPECT_NE(onlyInfo->getBlockInfoPtr(), nullptr);
    EXPECT_EQ(onlyInfo->getDataPtr(), nullptr);

    const kvc::DCP_OPTION* vendor = packet.getDcpOptionPtr(1);
    ASSERT_NE(vendor, nullptr);
    ASSERT_NE(vendor->getDataPtr(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vendor->getDataPtr()), 3), "abc");

    // A block of length 0 has neither block info nor data.
    const kvc::DCP_OPTION* empty = packet.getDcpOptionPtr(2);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getBlockInfoPtr(), nullptr);
    // Only three blocks exist, so index 3 gives null and the walk counts 3.
    EXPECT_EQ(packet.getDcpOptionPtr(3), nullptr);
    EXPECT_EQ(packet.getDcpOptions().size(), 3u);
}

TEST(ProfinetDcpPacket, AddDcpOptionSizeLimits) {
    const struct {
        size_t dataSize;
        bool added;
    } cases[] = {{65528, true}, {65529, false}, {65535, false}, {65536, false}, {0x10000 + 4, false}};
    for (const auto& c : cases) {
        kvc::ProfinetDCPPacket packet;
        ASSERT_TRUE(packet.create(DEVICE.data(), HOST.data(), kvc::dcp::FRAME_ID_SET, kvc::dcp::SERVICE_SET_REQUEST,
                                  kvc::dcp::RESPONSE_DELAY));
        EXPECT_EQ(packet.addDcpOption(kvc::dcp::OPTION_NAME_OF_STATION, Bytes(c.dataSize, 'a'),
                                      kvc::dcp::QUALIFIER_TEMPORARY),
                  c.added)
            << c.dataSize;
        // On refusal the size stays at the 26-byte header, so a refused block leaves no partial
        // bytes behind.
        EXPECT_EQ(packet.size(), c.added ? 26 + c.dataSize + 6 : 26u) << c.dataSize;
    }
}

TEST(ProfinetDcpPacket, AddDcpOptionRefusesWhatItCannotExtend) {
    kvc::ProfinetDCPPacket empty;
    // A default packet has no header, so there is nothing to extend.
    EXPECT_FALSE(empty.addDcpOption(kvc::dcp::OPTION_SIGNAL, {}, 0));

    kvc::ProfinetDCPPacket packet;
    packet.create(DEVICE.data(), HOST.data(), kvc::dcp::FRAME_ID_SET, kvc::dcp::SERVICE_SET_REQUEST,
                  kvc::dcp::RESPONSE_DELAY);
    // Option 0 is refused here, just as a received block with option pair 0 makes a frame invalid.
    EXPECT_FALSE(packet.addDcpOption(0, {1, 2}, 0));

    // A received frame whose data length claims more than it holds.
    kvc::ProfinetDCPPacket lying(identifyAnswer(kvtest::textBlock(2, 2, "ab"), 40));
    // The header claims 40 bytes of blocks, but fewer follow, so the end of the blocks cannot be
    // found.
    EXPECT_FALSE(lying.addDcpOption(kvc::dcp::OPTION_SIGNAL, {}, 0));
    // A received frame with a block of length 1.
    kvc::ProfinetDCPPacket broken(identifyAnswer(hex("02 02 00 01 00 00")));
    EXPECT_FALSE(broken.addDcpOption(kvc::dcp::OPTION_SIGNAL, {}, 0));
}

TEST(ProfinetDcpPacket, PaddingByteIsZeroEvenOverOldBytes) {
    // Ethernet padding after the blocks must not leak into a new block.
    Bytes received = identifyAnswer({});
    received.resize(received.size() + 16, 0xAA);
    kvc::ProfinetDCPPacket packet(received);
    ASSERT_TRUE(packet.addDcpOption(kvc::dcp::OPTION_NAME_OF_STATION, {'x'}, kvc::dcp::QUALIFIER_TEMPORARY));
    // The new block starts right after the 26-byte header, where the 0xAA padding was. Its odd
    // length of 3 needs one pad byte, which must be 00, and nothing of the old padding may follow
    // it.
    EXPECT_EQ(Bytes(packet.getData().begin() + 26, packet.getData().end()), hex("02 02 00 03 00 00 78 00"));
}

TEST(ProfinetDcpPacket, IsFrameComparesIdentityFields) {
    const kvc::ProfinetDCPPacket packet(identifyAnswer({}));
    const uint32_t xid = packet.getTransmisionId();
    const auto frameId = kvc::dcp::FRAME_ID_IDENTIFY_RESPONSE;
    const auto service = kvc::dcp::SERVICE_IDENTIFY_RESPONSE;
    uint32_t wireXid = 0;
    // The Xid is compared as the raw wire bytes in memory order, so getTransmisionId must not swap
    // its bytes.
    std::memcpy(&wireXid, "\x12\x34\x56\x78", 4);
    EXPECT_EQ(xid, wireXid);
    EXPECT_TRUE(packet.isFrame(HOST.data(), DEVICE.data(), frameId, service, xid));
    // Null addresses skip the address checks, while FrameID, service and Xid are always compared.
    EXPECT_TRUE(packet.isFrame(nullptr, nullptr, frameId, service, xid));
    EXPECT_FALSE(packet.isFrame(DEVICE.data(), nullptr, frameId, service, xid));
    EXPECT_FALSE(packet.isFrame(nullptr, HOST.data(), frameId, service, xid));
    EXPECT_FALSE(packet.isFrame(nullptr, nullptr, kvc::dcp::FRAME_ID_SET, service, xid));
    EXPECT_FALSE(packet.isFrame(nullptr, nullptr, frameId, kvc::dcp::SERVICE_SET_RESPONSE, xid));
    EXPECT_FALSE(packet.isFrame(nullptr, nullptr, frameId, service, xid + 1));
    // A 25-byte frame is shorter than the header, so matching fails and the Xid reads as 0 instead
    // of reading past the end.
    EXPECT_FALSE(kvc::ProfinetDCPPacket(Bytes(25)).isFrame(nullptr, nullptr, frameId, service, 0));
    EXPECT_EQ(kvc::ProfinetDCPPacket(Bytes(25)).getTransmisionId(), 0u);
}

} // namespace
