/*
 * Checks, byte for byte, the DCP request frames the request builders produce for the fixture
 * adapter and device addresses. Each test builds a packet, checks its size and its first 12 bytes,
 * then compares the rest as hex text through shape. shape masks the Xid, so the expected strings
 * stay fixed while the Xid changes from request to request. A last test builds 100 requests and
 * requires every Xid to differ.
 */
#include <gtest/gtest.h>

#include <set>

#include "fixtures/dcp_frames.hpp"
#include "net/profinet_dcp_requests.hpp"

namespace {

using kvtest::Bytes;
using kvtest::hex;
using kvtest::operator+;

const Bytes& ADAPTER = kvtest::ADAPTER_MAC;
const Bytes& DEVICE = kvtest::DEVICE_MAC;

// The bytes from the EtherType on with the Xid replaced by XX XX XX XX,
// after checking that the Xid is not 0.
std::string shape(const kvc::ProfinetDCPPacket& packet) {
    Bytes frame = packet.getData();
    // A zero Xid fails the test here, but the masked text is still returned, so the byte
    // comparison runs as well.
    EXPECT_NE(kvtest::xidOf(frame), 0u);
    // Dropping the 12 address bytes keeps the expected strings the same whichever addresses a test
    // uses.
    std::string text = kvtest::toHex(Bytes(frame.begin() + 12, frame.end()));
    // Each byte takes three characters of text, so character 18 starts byte 6 of the slice, which
    // is frame byte 18. The 11 characters cover frame bytes 18 to 21 without the space after the
    // last one.
    return text.replace(18, 11, "XX XX XX XX");
}

TEST(ProfinetDcpRequests, IdentifyAllToTheDcpMulticastAddress) {
    kvc::ProfinetDCPPacket packet;
    ASSERT_TRUE(kvc::buildIdentifyAllRequest(packet, ADAPTER.data()));
    ASSERT_EQ(packet.size(), 32u);
    // The destination is the fixed multicast address the test name refers to, not a device
    // address, and the adapter's address follows as sender.
    EXPECT_EQ(Bytes(packet.getData().begin(), packet.getData().begin() + 12), hex("01 0e cf 00 00 00") + ADAPTER);
    // The all-selector block has length 2: qualifier only.
    EXPECT_EQ(shape(packet), "88 92 fe fe 05 00 XX XX XX XX 00 01 00 06 ff ff 00 02 00 00");
}

TEST(ProfinetDcpRequests, SetRequests) {
    kvc::ProfinetDevice device;
    device.macAddress = {0x00, 0x0e, 0xcf, 0x0a, 0x0b, 0x0c};
    device.deviceName = "abcde";
    device.ipAddress = 0xC0A80064;
    device.netMask = 0xFFFFFF00;
    device.defaultGateway = 0xC0A80001;
    kvc::ProfinetDevice unnamed = device;
    unnamed.deviceName.clear();

    // Each case pairs a builder with the frame size and masked bytes it must produce. Builders
    // that need no device ignore the second argument, and the lambdas capture nothing, so all four
    // fit one function-pointer type.
    const struct {
        const char* what;
        bool (*build)(kvc::ProfinetDCPPacket&, const kvc::ProfinetDevice&);
        size_t size;
        const char* bytes;
    } cases[] = {
        {"blink",
         [](kvc::ProfinetDCPPacket& p, const kvc::ProfinetDevice&) {
             return kvc::buildBlinkRequest(p, DEVICE.data(), ADAPTER.data());
         },
         36, "88 92 fe fd 04 00 XX XX XX XX 00 01 00 0a 05 03 00 06 00 00 00 01 00 00"},
        {"reset",
         [](kvc::ProfinetDCPPacket& p, const kvc::ProfinetDevice&) {
             return kvc::buildResetRequest(p, DEVICE.data(), ADAPTER.data());
         },
         38, "88 92 fe fd 04 00 XX XX XX XX 00 01 00 0c 05 02 00 02 00 00 05 05 00 02 00 00"},
        {"setup temporary",
         [](kvc::ProfinetDCPPacket& p, const kvc::ProfinetDevice& d) {
             return kvc::buildSetupRequest(p, DEVICE.data(), ADAPTER.data(), d, false);
         },
         56,
         "88 92 fe fd 04 00 XX XX XX XX 00 01 00 1e "
         "02 02 00 07 00 00 61 62 63 64 65 00 "
         "01 02 00 0e 00 00 c0 a8 00 64 ff ff ff 00 c0 a8 00 01"},
        {"setup permanent",
         [](kvc::ProfinetDCPPacket& p, const kvc::ProfinetDevice& d) {
             // Passing true instead of false is the only change from the temporary case, and the
             // expected strings differ in one byte of each of the two blocks.
             return kvc::buildSetupRequest(p, DEVICE.data(), ADAPTER.data(), d, true);
         },
         56,
         "88 92 fe fd 04 00 XX XX XX XX 00 01 00 1e "
         "02 02 00 07 00 01 61 62 63 64 65 00 "
         "01 02 00 0e 00 01 c0 a8 00 64 ff ff ff 00 c0 a8 00 01"},
    };
    for (const auto& c : cases) {
        kvc::ProfinetDCPPacket packet;
        ASSERT_TRUE(c.build(packet, device)) << c.what;
        ASSERT_EQ(packet.size(), c.size) << c.what;
        // Unlike identify-all, these requests go to the device's own address, with the adapter's
        // as sender.
        EXPECT_EQ(Bytes(packet.getData().begin(), packet.getData().begin() + 12), DEVICE + ADAPTER) << c.what;
        EXPECT_EQ(shape(packet), c.bytes) << c.what;
    }

    // A device with an empty name still gets a first block, shorter than with the name, and the
    // bytes after it match the named temporary case.
    kvc::ProfinetDCPPacket packet;
    ASSERT_TRUE(kvc::buildSetupRequest(packet, DEVICE.data(), ADAPTER.data(), unnamed, false));
    EXPECT_EQ(shape(packet), "88 92 fe fd 04 00 XX XX XX XX 00 01 00 18 "
                             "02 02 00 02 00 00 "
                             "01 02 00 0e 00 00 c0 a8 00 64 ff ff ff 00 c0 a8 00 01");
}

TEST(ProfinetDcpRequests, SetupFailsWhenTheNameDoesNotFit) {
    kvc::ProfinetDevice device;
    // The builder must report that the name does not fit instead of producing a packet, and the
    // device's other fields stay at their defaults.
    device.deviceName.assign(65528, 'a');
    kvc::ProfinetDCPPacket packet;
    EXPECT_FALSE(kvc::buildSetupRequest(packet, DEVICE.data(), ADAPTER.data(), device, false));
}

// Consecutive requests, even from one thread within one second, carry
// different Xids so a late answer is not taken for the current request.
TEST(ProfinetDcpRequests, EveryRequestHasItsOwnXid) {
    std::set<uint32_t> seen;
    // set::insert reports false for an Xid already seen, so any repeat among the 100 fails the
    // check.
    for (int i = 0; i < 100; ++i) {
        kvc::ProfinetDCPPacket packet;
        ASSERT_TRUE(kvc::buildBlinkRequest(packet, DEVICE.data(), ADAPTER.data()));
        EXPECT_TRUE(seen.insert(kvtest::xidOf(packet.getData())).second);
    }
}

} // namespace
