/*
 * Tests parseIdentifyResponse on Identify answers built with the fixture helpers against one
 * Identify-All request made in SetUp. Each test builds a frame from DEVICE to ADAPTER that carries
 * that request's Xid, then checks the fields filled into a fresh ProfinetDevice or the reason text
 * returned. The expected reasons fall into two kinds: frames that do not belong to the request
 * give "Unexpected frame.", while frames that belong to it but are malformed give "The packet is
 * not valid."
 */
#include <gtest/gtest.h>

#include "fixtures/dcp_frames.hpp"
#include "net/profinet_dcp_identify.hpp"
#include "net/profinet_dcp_requests.hpp"

namespace {

using kvtest::Bytes;
using kvtest::hex;
using kvtest::operator+;

const Bytes& ADAPTER = kvtest::ADAPTER_MAC;
const Bytes& DEVICE = kvtest::DEVICE_MAC;

class IdentifyResponse : public ::testing::Test {
protected:
    // Every test needs this request, because the answers must echo its Xid; ASSERT_TRUE makes a
    // failed build end the test in SetUp.
    void SetUp() override { ASSERT_TRUE(kvc::buildIdentifyAllRequest(request, ADAPTER.data())); }

    // With the default of -1 the fixture works out the length; tests pass a value only to give a
    // length that does not match the blocks.
    Bytes answer(const Bytes& blocks, int dataLength = -1) const {
        return kvtest::frame(ADAPTER, DEVICE, 0xFEFF, 5, 1, kvtest::xidOf(request.getData()), blocks, dataLength);
    }

    kvc::ProfinetDCPPacket request;
};

// The 0x42 block is of a kind the parser does not read; the parse must still succeed and fill the
// other fields.
TEST_F(IdentifyResponse, ReadsNameVendorAndIpParameters) {
    kvc::ProfinetDevice device;
    std::string reason;
    ASSERT_TRUE(kvc::parseIdentifyResponse(device, request,
                                           answer(kvtest::textBlock(2, 1, "Velquor") + kvtest::textBlock(2, 2, "axis-1") +
                                                  kvtest::block(0x42, 0x01, hex("01 02 03")) +
                                                  kvtest::ipBlock(0xC0A80064, 0xFFFFFF00, 0xC0A80001)),
                                           reason))
        << reason;
    EXPECT_EQ(device.deviceVendor, "Velquor");
    EXPECT_EQ(device.deviceName, "axis-1");
    EXPECT_EQ(device.ipAddress, 0xC0A80064u);
    EXPECT_EQ(device.netMask, 0xFFFFFF00u);
    EXPECT_EQ(device.defaultGateway, 0xC0A80001u);
    // The MAC is read from the frame's source address, since no block carries it.
    EXPECT_EQ(Bytes(device.macAddress.begin(), device.macAddress.end()), DEVICE);
}

TEST_F(IdentifyResponse, MissingOrShortBlocksLeaveFieldsEmpty) {
    kvc::ProfinetDevice device;
    std::string reason;
    // A name block with only its BlockInfo, a vendor block of length 0 and an
    // IP block too short for three addresses.
    ASSERT_TRUE(kvc::parseIdentifyResponse(
        device, request, answer(hex("02 02 00 02 00 00 02 01 00 00") + kvtest::block(1, 2, hex("c0 a8 00 01"))),
        reason))
        << reason;
    // Short blocks are skipped without failing the parse, so each field keeps its default.
    EXPECT_EQ(device.deviceName, "");
    EXPECT_EQ(device.deviceVendor, "");
    EXPECT_EQ(device.ipAddress, 0u);
}

// A repeated block overwrites the earlier value instead of being rejected.
TEST_F(IdentifyResponse, LaterBlockOfAKindWins) {
    kvc::ProfinetDevice device;
    std::string reason;
    ASSERT_TRUE(kvc::parseIdentifyResponse(
        device, request, answer(kvtest::textBlock(2, 2, "first") + kvtest::textBlock(2, 2, "second")), reason));
    EXPECT_EQ(device.deviceName, "second");
}

TEST_F(IdentifyResponse, RejectedAnswers) {
    const uint32_t xid = kvtest::xidOf(request.getData());
    const Bytes other = hex("02 aa bb cc dd 02");
    const struct {
        const char* what;
        Bytes frame;
        const char* reason;
    } cases[] = {
        {"stale Xid", kvtest::frame(ADAPTER, DEVICE, 0xFEFF, 5, 1, xid - 1, {}), "Unexpected frame."},
        {"to another host", kvtest::frame(other, DEVICE, 0xFEFF, 5, 1, xid, {}), "Unexpected frame."},
        {"Set answer", kvtest::frame(ADAPTER, DEVICE, 0xFEFD, 4, 1, xid, {}), "Unexpected frame."},
        {"request echo", kvtest::frame(ADAPTER, DEVICE, 0xFEFF, 5, 0, xid, {}), "Unexpected frame."},
        {"truncated header", Bytes(20, 0x11), "Unexpected frame."},
        {"all-zero source", kvtest::frame(ADAPTER, hex("00 00 00 00 00 00"), 0xFEFF, 5, 1, xid, {}),
         "The packet is not valid."},
        {"multicast source equal to destination", kvtest::frame(ADAPTER, ADAPTER, 0xFEFF, 5, 1, xid, {}),
         "The packet is not valid."},
        {"block length 0xFFFF", answer(hex("02 02 ff ff 00 00 61 62")), "The packet is not valid."},
        {"block length 1", answer(hex("02 02 00 01 00 00")), "The packet is not valid."},
        {"odd data length", answer(hex("02 02 00 03 00 00 61 00"), 7), "The packet is not valid."},
        {"truncated blocks", answer(kvtest::textBlock(2, 2, "abcdef"), 20), "The packet is not valid."},
    };
    // A fresh device and reason for each case keep one case's output from hiding another's.
    for (const auto& c : cases) {
        kvc::ProfinetDevice device;
        std::string reason;
        EXPECT_FALSE(kvc::parseIdentifyResponse(device, request, c.frame, reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST_F(IdentifyResponse, VlanTaggedAnswerIsRead) {
    const Bytes plain = answer(kvtest::textBlock(2, 2, "tagged"));
    // The first 12 bytes are the destination and source MACs; the 802.1Q tag goes right after
    // them, before the EtherType, and the parser must skip it.
    Bytes tagged(plain.begin(), plain.begin() + 12);
    tagged = tagged + hex("81 00 00 07") + Bytes(plain.begin() + 12, plain.end());
    kvc::ProfinetDevice device;
    std::string reason;
    ASSERT_TRUE(kvc::parseIdentifyResponse(device, request, tagged, reason)) << reason;
    EXPECT_EQ(device.deviceName, "tagged");
}

} // namespace
