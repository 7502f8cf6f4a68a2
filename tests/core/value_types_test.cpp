/*
 * Pins the equality rules and text forms of the core value types (bus hardware ids, device ids,
 * handles, object dictionary indexes, bus options) and the zero defaults of the Profinet and
 * sampler records. Each expected string is spelled out in full, so any change of format shows
 * here.
 */
#include <gtest/gtest.h>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/od_index.hpp"
#include "kelvora/core/profinet_device.hpp"
#include "kelvora/core/sampler_types.hpp"

using namespace kvc;

// The fifth argument, the name, is the only field that equality ignores; the extra specifier and
// the hardware specifier both count.
TEST(BusHardwareId, EqualityIgnoresOnlyTheName) {
    BusHardwareId a("IXXAT", "CANopen", "hw0", "extra", "first");
    EXPECT_TRUE(a.equals(BusHardwareId("IXXAT", "CANopen", "hw0", "extra", "second")));
    EXPECT_FALSE(a.equals(BusHardwareId("IXXAT", "CANopen", "hw0", "other", "first")));
    EXPECT_FALSE(a.equals(BusHardwareId("IXXAT", "CANopen", "hw1", "extra", "first")));
}

// With four arguments the fourth is the name and no extra specifier is printed; with five the
// fourth is the extra specifier and is printed. The name always appears inside the parentheses.
TEST(BusHardwareId, ToString) {
    struct Case {
        BusHardwareId id;
        const char* text;
    };
    const Case cases[] = {
        {BusHardwareId("IXXAT", "CANopen", "hw0", "bus"),
         "BusHardwareId(bus) [bus hardware: IXXAT, protocol: CANopen, hardware specifier: hw0]"},
        {BusHardwareId("IXXAT", "CANopen", "hw0", "x", "bus"),
         "BusHardwareId(bus) [bus hardware: IXXAT, protocol: CANopen, hardware specifier: hw0, extra hardware "
         "specifier: x]"},
        {BusHardwareId(), "BusHardwareId() [bus hardware: , protocol: , hardware specifier: ]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.toString(), c.text);
    }
}

// The two buses differ only by name, so equality ignores the bus name and the description but not
// the device number, the extra id bytes or the extra string id.
TEST(DeviceId, EqualityIgnoresDescriptionAndBusName) {
    BusHardwareId bus1("Network Adapter", "EtherCAT", "eth0", "one");
    BusHardwareId bus2("Network Adapter", "EtherCAT", "eth0", "two");
    DeviceId a(bus1, 3, "first", {1, 2}, "s");
    EXPECT_TRUE(a.equals(DeviceId(bus2, 3, "second", {1, 2}, "s")));
    EXPECT_FALSE(a.equals(DeviceId(bus1, 4, "first", {1, 2}, "s")));
    EXPECT_FALSE(a.equals(DeviceId(bus1, 3, "first", {1, 3}, "s")));
    EXPECT_FALSE(a.equals(DeviceId(bus1, 3, "first", {1, 2}, "t")));
}

TEST(DeviceId, ToString) {
    BusHardwareId bus("IXXAT", "CANopen", "hw0", "bus");
    const std::string busText = bus.toString();
    // Extra id bytes print as lower-case hex, two digits each with no separator; each optional
    // part is left out when it is empty.
    EXPECT_EQ(DeviceId(bus, 5, "motor").toString(), "DeviceId [" + busText + ", device id: 5, description: motor]");
    EXPECT_EQ(DeviceId(bus, 5, "m", {0x01, 0xAB}, "").toString(),
              "DeviceId [" + busText + ", device id: 5, description: m, extra id: 01ab]");
    EXPECT_EQ(DeviceId(bus, 5, "m", {0x0A, 0xFF}, "sn").toString(),
              "DeviceId [" + busText + ", device id: 5, description: m, extra id: 0aff, extra string id: sn]");
    // The largest 32-bit device id prints unsigned, and an empty description still keeps its
    // label.
    EXPECT_EQ(DeviceId(bus, 4294967295u, "", {}, "sn").toString(),
              "DeviceId [" + busText + ", device id: 4294967295, description: , extra string id: sn]");
}

// Upper-case hex is padded to four digits; wider values print unpadded, so 0x10002 keeps five
// digits.
TEST(DeviceHandle, ToStringHasAtLeastFourUpperCaseDigits) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0x0000"}, {1, "0x0001"}, {5, "0x0005"}, {0x10002, "0x10002"}, {0x0003000A, "0x3000A"},
        {0xFFFFFFFF, "0xFFFFFFFF"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(DeviceHandleAccess::make(value).toString(), text);
    }
    EXPECT_TRUE(DeviceHandle().equals(DeviceHandleAccess::make(0)));
    // 1 and 0x10001 share their low 16 bits, yet they differ, so equality compares the whole
    // value.
    EXPECT_FALSE(DeviceHandleAccess::make(1).equals(DeviceHandleAccess::make(0x10001)));
}

// The index prints as four upper-case hex digits and the subindex as two.
TEST(OdIndex, ToString) {
    EXPECT_EQ(OdIndex(0x1018, 1).toString(), "0x1018:0x01");
    EXPECT_EQ(OdIndex(0x2000, 0xAB).toString(), "0x2000:0xAB");
    EXPECT_EQ(OdIndex().toString(), "0x0000:0x00");
    EXPECT_EQ(OdIndex(0xFFFF, 0xFF).toString(), "0xFFFF:0xFF");
}

// The first value added for a key wins, and text and equality follow key order, not insertion
// order. Equality is checked both ways, since b gains a key that a lacks.
TEST(BusHardwareOptions, FirstValueWinsAndOrderDoesNotMatter) {
    BusHardwareOptions a;
    a.addOption("b", "2");
    a.addOption("a", "1");
    a.addOption("a", "ignored");
    BusHardwareOptions b({{"a", "1"}, {"b", "2"}});
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(a.toString(), "BusHardwareOptions [options: a:1 b:2 ]");
    EXPECT_EQ(a.toString(), b.toString());
    b.addOption("c", "3");
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(b.equals(a));
    EXPECT_EQ(BusHardwareOptions().toString(), "BusHardwareOptions [options: ]");
}

// Default-constructed records: Profinet addresses are zero, and the sampler configuration has its
// version constant, a false start trigger at index 0:0 and no tracked addresses.
TEST(ValueRecords, DefaultsAreZero) {
    ProfinetDevice device;
    EXPECT_EQ(device.macAddress, (MacAddress{}));
    EXPECT_EQ(device.ipAddress | device.netMask | device.defaultGateway, 0u);

    SamplerConfiguration configuration;
    EXPECT_EQ(configuration.version, 0x01000000u);
    EXPECT_EQ(configuration.startTrigger.condition, SamplerTriggerCondition::TC_FALSE);
    EXPECT_EQ(configuration.startTrigger.address.toString(), "0x0000:0x00");
    EXPECT_TRUE(configuration.trackedAddresses.empty());
    EXPECT_EQ(SamplerConfiguration::MAX_TRACKED_ADDRESSES, 12u);
}
