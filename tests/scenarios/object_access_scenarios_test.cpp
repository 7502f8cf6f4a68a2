/*
 * Scenario tests of the accessor's object reads and writes against the simulated plug-in.
 * writeNumber is checked for range and bit length before anything reaches the plug-in, values are
 * routed to the right device, and device errors pass through unchanged. A final test checks
 * resident memory over a million reads. The simulator's call journal (clearJournal, callCount,
 * callsOf) shows which plug-in calls were made and with which arguments, recorded as strings.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

TEST(ObjectAccessScenario, WriteNumberAcceptsWhatFitsTheBitLengthSignedOrUnsigned) {
    struct Case {
        int64_t value;
        unsigned bitLength;
        const char* refusal; // null when accepted
    };
    const int64_t int32Min = std::numeric_limits<int32_t>::min();
    const int64_t uint32Max = std::numeric_limits<uint32_t>::max();
    // Each width accepts values from its signed minimum to its unsigned maximum. For 8 bits that
    // is -128 to 255, so -129 and 256 are refused. Bit lengths 64, 0 and 24 are refused whatever
    // the value.
    const std::vector<Case> cases = {
        {-128, 8, nullptr},
        {255, 8, nullptr},
        {-129, 8, "Invalid value"},
        {256, 8, "Invalid value"},
        {-32768, 16, nullptr},
        {65535, 16, nullptr},
        {-32769, 16, "Invalid value"},
        {65536, 16, "Invalid value"},
        {int32Min, 32, nullptr},
        {uint32Max, 32, nullptr},
        {int32Min - 1, 32, "Invalid value"},
        {uint32Max + 1, 32, "Invalid value"},
        {std::numeric_limits<int64_t>::min(), 32, "Invalid value"},
        {std::numeric_limits<int64_t>::max(), 32, "Invalid value"},
        {1, 64, "Invalid bit length"},
        {0, 0, "Invalid bit length"},
        {1, 24, "Invalid bit length"},
    };
    withOpenSimBus([&](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        const OdIndex index(0x2000, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.bitLength) + " bits");
            // The journal is cleared per case, so the call count covers only this case's write.
            world.sim.clearJournal();
            const ResultVoid written = world.accessor.writeNumber(handle, c.value, index, c.bitLength);
            if (c.refusal != nullptr) {
                expectError(written, KvcErrorCode::InvalidArgument, c.refusal);
                // A refused value is rejected in the accessor and never reaches the plug-in's
                // writeNumber.
                EXPECT_EQ(callCount(world.sim, "writeNumber"), 0u);
            } else {
                EXPECT_FALSE(written.hasError()) << written.getError();
                const auto calls = kvsim::callsOf(world.sim, "writeNumber");
                ASSERT_EQ(calls.size(), 1u);
                // Argument 1 is the value and argument 3 is the bit length, both in decimal.
                // Reading the number back from the simulator must give the value unchanged, for
                // example 255 in 8 bits stays 255.
                EXPECT_EQ(calls[0].arguments.at(1), std::to_string(c.value));
                EXPECT_EQ(calls[0].arguments.at(3), std::to_string(c.bitLength));
                EXPECT_EQ(world.sim.number(1, index), c.value);
            }
        }
    });
}

TEST(ObjectAccessScenario, ReadsAndWritesReachTheirDeviceAndComeBackUnchanged) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        kvsim::Control& sim = world.sim;
        const DeviceHandle one = world.addConnected(1);
        const DeviceHandle two = world.addConnected(2);
        const OdIndex index(0x6064, 0);
        sim.setNumber(1, index, -1234);
        sim.setNumber(2, index, 5678);
        sim.setString(1, OdIndex(0x1008, 0), "simulated drive");

        EXPECT_EQ(accessor.readNumber(one, index).getResult(), -1234);
        EXPECT_EQ(accessor.readNumber(two, index).getResult(), 5678);
        EXPECT_EQ(accessor.readString(one, OdIndex(0x1008, 0)).getResult(), "simulated drive");

        ASSERT_FALSE(accessor.writeBytes(two, {0xde, 0xad}, OdIndex(0x2100, 3)).hasError());
        EXPECT_EQ(accessor.readBytes(two, OdIndex(0x2100, 3)).getResult(), (std::vector<uint8_t>{0xde, 0xad}));
        // Bytes written to device two leave the same index on device one unset.
        EXPECT_FALSE(sim.bytes(1, OdIndex(0x2100, 3)).has_value());

        kvsim::Answer array;
        array.numbers = {3, 1, 2};
        sim.setAnswer("readNumberArray", array);
        EXPECT_EQ(accessor.readNumberArray(one, 0x1018).getResult(), (std::vector<int64_t>{3, 1, 2}));
        // The index 0x1018 is recorded in decimal as "4120".
        EXPECT_EQ(kvsim::callsOf(sim, "readNumberArray").back().arguments.at(1), "4120");

        // A device's abort code reaches the caller as the extended code.
        sim.setAnswer("readNumber", kvsim::Answer::error(KvcErrorCode::ProtocolError, "SDO abort", 0x06020000));
        const auto aborted = accessor.readNumber(one, OdIndex(0x7000, 0));
        expectError(aborted, KvcErrorCode::ProtocolError, "SDO abort", 0x06020000);
        // An aborted read returns 0 as its value alongside the error.
        EXPECT_EQ(aborted.getResult(), 0);
    });
}

namespace {

long residentBytes() {
    long virtualPages = 0;
    long residentPages = 0;
    // The second field of statm is the count of resident pages, which is multiplied by the page
    // size to give bytes. If the file cannot be read, both counts stay 0.
    std::ifstream("/proc/self/statm") >> virtualPages >> residentPages;
    return residentPages * sysconf(_SC_PAGESIZE);
}

} // namespace

// A tool that polls a device for hours, as the demo's and the tests'
// simulated plug-in serves it: what the plug-in keeps of the calls it
// receives must not grow with them.
TEST(ObjectAccessScenario, AMillionReadsKeepResidentMemoryFlat) {
#ifdef KV_TEST_LEAK_CHECK
    GTEST_SKIP() << "AddressSanitizer keeps freed memory resident in its quarantine";
#endif
    withOpenSimBus([](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        const OdIndex index(0x6064, 0);
        world.sim.setNumber(1, index, 7);
        long failed = 0;
        auto read = [&](int count) {
            for (int i = 0; i < count; ++i) {
                failed += world.accessor.readNumber(handle, index).getResult() != 7 ? 1 : 0;
            }
        };
        // Past whatever the plug-in keeps of its most recent calls.
        read(200000);
        const long before = residentBytes();
        read(800000);
        const long grown = residentBytes() - before;
        EXPECT_EQ(failed, 0);
        // The plug-in's journal grew by about 150 bytes per call (120 MB here).
        EXPECT_LT(grown, 8L * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
    });
}
