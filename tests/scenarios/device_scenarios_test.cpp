/*
 * Runs scenarios on the accessor's device table, each in a fresh process with the simulated
 * plug-in loaded and its bus open. A handle is expected to hold a generation in its upper 16 bits
 * and a slot in its lower bits. The first device therefore gets 0x10000, and a reused slot gets
 * the next generation. The tests cover stale and malformed handles, generation wrap-around, a full
 * table, duplicate ids, buses not open, connection state, and which operations need a connection.
 * Throughout, they check that plug-in answers come back unchanged and that the plug-in receives a
 * handle of its own rather than the accessor's.
 */
#include <gtest/gtest.h>

#include <functional>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

// The table size these tests expect: 16384 = 0x4000 slots, so slots run from 0 to 0x3FFF.
constexpr uint32_t MAX_DEVICES = 16384;

} // namespace

TEST(DeviceScenario, HandlesCarrySlotAndGenerationAndStaleOnesAreRefused) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle first = world.add(1);
        const DeviceHandle second = world.add(2);
        // Value = generation << 16 | slot, so the first device, in slot 0 at generation 1, is
        // 0x10000, and the second, in slot 1, is 0x10001.
        EXPECT_EQ(handleValue(first), 0x10000u);
        EXPECT_EQ(handleValue(second), 0x10001u);

        // The plug-in is always given its own handle, never the accessor's.
        world.sim.clearJournal();
        ASSERT_FALSE(accessor.connectDevice(first).hasError());
        // Argument 0 of the journaled call is the handle the plug-in actually received. Its
        // differing from the accessor's handle shows the accessor translates it.
        const std::string pluginHandle = kvsim::callsOf(world.sim, "connectDevice").at(0).arguments.at(0);
        EXPECT_NE(pluginHandle, first.toString());

        ASSERT_FALSE(accessor.removeDevice(first).hasError());
        const DeviceHandle third = world.add(3);
        // Removing the first device freed slot 0. The next add takes that slot at generation 2
        // (0x20000), which leaves 0x10000 stale for both queries and removal.
        EXPECT_EQ(handleValue(third), 0x20000u);
        expectError(accessor.getDeviceVendorId(first), KvcErrorCode::InvalidArgument, "Invalid device handle");
        expectError(accessor.removeDevice(first), KvcErrorCode::InvalidArgument, "Invalid device handle");

        // Listed by slot, not by the order of adding.
        const auto ids = accessor.getDeviceIds().getResult();
        ASSERT_EQ(ids.size(), 2u);
        // Device 3 sits in slot 0 and device 2 in slot 1, so slot order lists 3 before 2 although
        // 2 was added first.
        EXPECT_EQ(ids[0].getDeviceId(), 3u);
        EXPECT_EQ(ids[1].getDeviceId(), 2u);
    });
}

TEST(DeviceScenario, HandlesThatNameNoDeviceAreRefusedWithoutAPlugInCall) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        expectError(accessor.getDeviceVendorId(DeviceHandle()), KvcErrorCode::InvalidArgument,
                    "Invalid device handle");
        world.add(1);
        // With only slot 0 at generation 1 in use, each value here is refused. 0 has generation 0;
        // 0x10001 and 0x13FFF name empty slots, 0x13FFF being the last one; 0x20000 and 0xFFFF0000
        // name slot 0 at a generation it does not have.
        for (const uint32_t bad : {0x00000u, 0x10001u, 0x13FFFu, 0x20000u, 0xFFFF0000u}) {
            SCOPED_TRACE(bad);
            expectError(accessor.getDeviceVendorId(handleOf(bad)), KvcErrorCode::InvalidArgument,
                        "Invalid device handle");
            // A bad handle is refused before "not connected" is considered.
            expectError(accessor.readNumber(handleOf(bad), OdIndex(0x1000, 0)), KvcErrorCode::InvalidArgument,
                        "Invalid device handle");
        }
        // No journal entries for either operation shows the accessor itself refused the bad
        // handles.
        EXPECT_EQ(callCount(world.sim, "getDeviceVendorId"), 0u);
        EXPECT_EQ(callCount(world.sim, "readNumber"), 0u);
    });
}

TEST(DeviceScenario, GenerationsRunTo65535AndStartAgainAtOne) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        DeviceHandle handle;
        // Adding and removing device 7 each round reuses slot 0, raising its generation by one,
        // through all 65535 generations.
        for (uint32_t generation = 1; generation <= 0xFFFF; ++generation) {
            handle = world.add(7);
            ASSERT_EQ(handleValue(handle), generation << 16);
            ASSERT_FALSE(accessor.removeDevice(handle).hasError());
            // The journal is cleared every 4096 rounds, so it never holds more than about 8192 add
            // and remove entries at once.
            if (generation % 4096 == 0) {
                world.sim.clearJournal();
            }
        }
        EXPECT_EQ(handleValue(handle), 0xFFFF0000u);
        // After generation 0xFFFF the count restarts at 1, not 0. Slot 0 at generation 0 would
        // give handle value 0, which names no device and is what refused adds return.
        EXPECT_EQ(handleValue(world.add(7)), 0x10000u);
        // The handle from the last round is stale now that slot 0 is back at generation 1.
        EXPECT_TRUE(accessor.getDeviceVendorId(handleOf(0xFFFF0000u)).hasError());
    });
}

TEST(DeviceScenario, AddingRefusesDuplicatesThenAFullTableThenAClosedBus) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        // Fills every slot with device numbers 0 to 16383.
        for (uint32_t number = 0; number < MAX_DEVICES; ++number) {
            const auto added = accessor.addDevice(world.device(number));
            ASSERT_FALSE(added.hasError()) << number << ": " << added.getError();
        }
        world.sim.clearJournal();

        // Equal although description and bus name differ; refused as a
        // duplicate even though the table is full.
        const BusHardwareId renamed("SIM", "CANopen", "sim0", "another name");
        // Compared with device 5, this id differs only in the bus's last field and the
        // description. The equality cases further down show that neither field counts.
        const auto duplicate = accessor.addDevice(DeviceId(renamed, 5, "other description"));
        expectError(duplicate, KvcErrorCode::InvalidState, "Device already exists");
        // A refused add carries handle value 0.
        EXPECT_EQ(handleValue(duplicate.getResult()), 0u);

        // Device number 16384 is not present, so this add gets past the duplicate check and
        // reaches the full-table check.
        const auto full = accessor.addDevice(world.device(MAX_DEVICES));
        expectError(full, KvcErrorCode::GeneralError, "Too much devices.");
        EXPECT_EQ(handleValue(full.getResult()), 0u);
        // Full is reported before the bus is looked for.
        const BusHardwareId closed("SIM", "CANopen", "nowhere", "closed bus");
        // A bus that is not open would otherwise give InvalidArgument "Bus hardware id not found."
        // (as checked further down). Getting the full-table error here proves the order of the
        // checks.
        expectError(accessor.addDevice(DeviceId(closed, 1, "drive")), KvcErrorCode::GeneralError,
                    "Too much devices.");
        // None of the three refused adds reached the plug-in.
        EXPECT_EQ(callCount(world.sim, "addDevice"), 0u);

        // A removal frees its slot for the next device.
        ASSERT_FALSE(accessor.removeDevice(handleOf(0x10000u | 100)).hasError());
        const auto reused = accessor.addDevice(world.device(MAX_DEVICES));
        ASSERT_FALSE(reused.hasError());
        EXPECT_EQ(handleValue(reused.getResult()), 0x20000u | 100);
    });
}

TEST(DeviceScenario, AddingReusesTheLowestFreeSlotFirst) {
    withOpenSimBus([](DeviceWorld& world) {
        for (unsigned number = 0; number < 10; ++number) {
            world.add(number);
        }
        // Freed in another order than that of their slots.
        for (const uint32_t slot : {7u, 3u, 5u}) {
            ASSERT_FALSE(world.accessor.removeDevice(handleOf(0x10000u | slot)).hasError());
        }
        for (const uint32_t slot : {3u, 5u, 7u}) {
            EXPECT_EQ(handleValue(world.add(100 + slot)), 0x20000u | slot);
        }
        EXPECT_EQ(handleValue(world.add(200)), 0x10000u | 10);
    });
}

TEST(DeviceScenario, AnAddedDeviceIsADuplicateExactlyWhenItsIdEqualsAPresentOnes) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const BusHardwareId otherBus("SIM", "CANopen", "sim1", "Simulated bus 1");
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(otherBus, BusHardwareOptions()).hasError());
        const BusHardwareId renamed("SIM", "CANopen", "sim0", "renamed");
        const std::vector<uint8_t> extra{1, 2};
        world.add(1);
        // This device carries both extra ids, the bytes {1, 2} and the string "serial-1", so each
        // field can be varied on its own below.
        const DeviceId present(SIM_BUS, 500, "drive", extra, "serial-1");
        const auto added = accessor.addDevice(present);
        ASSERT_FALSE(added.hasError()) << added.getError();
        world.add(2);

        // The cases show that an id counts as equal when bus (apart from its last field), number,
        // extra bytes and extra string all match; description and the bus's last field do not
        // count.
        const struct {
            const char* name;
            DeviceId candidate;
            bool duplicate;
        } cases[] = {
            {"another description", DeviceId(SIM_BUS, 500, "other", extra, "serial-1"), true},
            {"another bus name", DeviceId(renamed, 500, "drive", extra, "serial-1"), true},
            {"another extra id", DeviceId(SIM_BUS, 500, "drive", {1, 3}, "serial-1"), false},
            {"another extra string id", DeviceId(SIM_BUS, 500, "drive", extra, "serial-2"), false},
            {"no extra ids", DeviceId(SIM_BUS, 500, "drive"), false},
            {"another number", DeviceId(SIM_BUS, 501, "drive", extra, "serial-1"), false},
            {"another bus", DeviceId(otherBus, 500, "drive", extra, "serial-1"), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto result = accessor.addDevice(c.candidate);
            if (c.duplicate) {
                expectError(result, KvcErrorCode::InvalidState, "Device already exists");
            } else {
                // Each accepted candidate is removed at once, so every case is compared only
                // against the three devices added above.
                ASSERT_FALSE(result.hasError()) << result.getError();
                EXPECT_FALSE(accessor.removeDevice(result.getResult()).hasError());
            }
        }

        // Once removed, its id is free again.
        ASSERT_FALSE(accessor.removeDevice(added.getResult()).hasError());
        // The removed id, under another bus name and description, is accepted again.
        EXPECT_FALSE(accessor.addDevice(DeviceId(renamed, 500, "again", extra, "serial-1")).hasError());
    });
}

TEST(DeviceScenario, AddingToABusNotOpenOrThatThePlugInRefusesLeavesNoDevice) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const BusHardwareId closed("SIM", "CANopen", "nowhere", "closed bus");
        // A bus that is not open is refused as an invalid argument before any plug-in call.
        const auto notOpen = accessor.addDevice(DeviceId(closed, 1, "drive"));
        expectError(notOpen, KvcErrorCode::InvalidArgument, "Bus hardware id not found.");
        EXPECT_EQ(callCount(world.sim, "addDevice"), 0u);

        // The plug-in's answer comes back whole, with the handle it carries.
        auto refusal = kvsim::Answer::error(KvcErrorCode::BusUnavailable, "no such node", 42);
        // The simulated refusal also carries a handle value, and the accessor returns it as it is:
        // 0x2A0007.
        refusal.number = 0x2A0007;
        world.sim.setAnswer("addDevice", refusal);
        const auto refused = accessor.addDevice(world.device(1));
        expectError(refused, KvcErrorCode::BusUnavailable, "no such node", 42);
        EXPECT_EQ(handleValue(refused.getResult()), 0x2A0007u);
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());

        // The slot it would have taken is still the first device's.
        world.sim.setAnswer("addDevice", kvsim::Answer());
        // The refused add used neither a slot nor a generation, so device 1 gets 0x10000.
        EXPECT_EQ(handleValue(world.add(1)), 0x10000u);
    });
}

TEST(DeviceScenario, ConnectionStateFollowsConnectAndDisconnect) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        kvsim::Control& sim = world.sim;
        const DeviceHandle handle = world.add(1);
        const std::string name = world.device(1).toString();

        // A failed connect leaves the device unconnected.
        sim.setAnswer("connectDevice", kvsim::Answer::error(KvcErrorCode::CommunicationError, "silent", 3));
        // After the plug-in fails the connect, state queries report "not connected" and disconnect
        // reports "already disconnected".
        expectError(accessor.connectDevice(handle), KvcErrorCode::CommunicationError, "silent", 3);
        expectError(accessor.getDeviceState(handle), KvcErrorCode::InvalidState, "Device " + name + " is not connected");
        expectError(accessor.disconnectDevice(handle), KvcErrorCode::GeneralError,
                    "Device " + name + " already disconnected");

        sim.setAnswer("connectDevice", kvsim::Answer());
        sim.clearJournal();
        ASSERT_FALSE(accessor.connectDevice(handle).hasError());
        expectError(accessor.connectDevice(handle), KvcErrorCode::GeneralError, "Device " + name + " already connected");
        // The second connect is refused by the accessor without a plug-in call, so the plug-in saw
        // one connect.
        EXPECT_EQ(callCount(sim, "connectDevice"), 1u);

        // Disconnected whatever the plug-in says; its answer comes back.
        sim.setAnswer("disconnectDevice", kvsim::Answer::error(KvcErrorCode::CommunicationError, "lost", 9));
        // The plug-in's error comes back, yet the device counts as disconnected: reboot is refused
        // afterwards.
        expectError(accessor.disconnectDevice(handle), KvcErrorCode::CommunicationError, "lost", 9);
        expectError(accessor.rebootDevice(handle), KvcErrorCode::InvalidState, "Device " + name + " is not connected");
    });
}

TEST(DeviceScenario, RemovingAConnectedDeviceSucceedsWhateverThePlugInAnswers) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        kvsim::Control& sim = world.sim;
        const DeviceHandle connected = world.addConnected(1);
        const DeviceHandle unconnected = world.add(2);
        sim.setAnswer("disconnectDevice", kvsim::Answer::error(KvcErrorCode::CommunicationError, "lost"));
        sim.setAnswer("removeDevice", kvsim::Answer::error(KvcErrorCode::GeneralError, "refused"));
        sim.clearJournal();

        // Both removals succeed despite the plug-in's errors. Only the connected device is
        // disconnected first; removeDevice reaches the plug-in for both.
        EXPECT_FALSE(accessor.removeDevice(connected).hasError());
        EXPECT_FALSE(accessor.removeDevice(unconnected).hasError());
        EXPECT_EQ(callCount(sim, "disconnectDevice"), 1u);
        EXPECT_EQ(callCount(sim, "removeDevice"), 2u);
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());
    });
}

// Which operations need a connected device, and that each passes the plug-in's
// answer back unchanged.
TEST(DeviceScenario, DeviceOperationsCheckTheirValidationLevelAndPassThePlugInAnswerBack) {
    // An operation name as journaled by the simulation, whether the accessor requires a connected
    // device, and a call adapted to return ResultVoid.
    struct Case {
        const char* operation;
        bool needsConnection;
        std::function<ResultVoid(KelvoraAccessor&, DeviceHandle)> call;
    };
    const std::vector<Case> cases = {
        {"rebootDevice", true, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.rebootDevice(h); }},
        {"getDeviceVendorId", false, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceVendorId(h); }},
        {"getDeviceProductCode", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceProductCode(h); }},
        {"getDeviceName", false, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceName(h); }},
        {"getDeviceHardwareVersion", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceHardwareVersion(h); }},
        {"getDeviceFirmwareBuildId", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceFirmwareBuildId(h); }},
        {"getDeviceBootloaderBuildId", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceBootloaderBuildId(h); }},
        {"getDeviceSerialNumber", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceSerialNumber(h); }},
        {"getDeviceUid", false, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceUid(h); }},
        {"getDeviceBootloaderVersion", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceBootloaderVersion(h); }},
        {"getDeviceHardwareGroup", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceHardwareGroup(h); }},
        {"getConnectionState", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getConnectionState(h); }},
        {"checkConnectionState", false,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.checkConnectionState(h); }},
        {"getDeviceId", false, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceId(h); }},
        {"getDeviceState", true, [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.getDeviceState(h); }},
        {"setDeviceState", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.setDeviceState(h, "OPERATIONAL"); }},
        {"readNumber", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.readNumber(h, OdIndex(0x6040, 0)); }},
        {"readString", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.readString(h, OdIndex(0x1008, 0)); }},
        {"readBytes", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.readBytes(h, OdIndex(0x1018, 1)); }},
        {"writeNumber", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.writeNumber(h, 6, OdIndex(0x6040, 0), 16); }},
        {"writeBytes", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.writeBytes(h, {1, 2}, OdIndex(0x2000, 1)); }},
        {"readNumberArray", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.readNumberArray(h, 0x1018); }},
        {"uploadFirmware", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.uploadFirmware(h, {1}, nullptr); }},
        {"uploadBootloader", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.uploadBootloader(h, {1}, nullptr); }},
        {"uploadBootloaderFirmware", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.uploadBootloaderFirmware(h, {1}, {2}, nullptr); }},
        {"uploadOvrix", true,
         [](KelvoraAccessor& a, DeviceHandle h) -> ResultVoid { return a.uploadOvrix(h, {1}, nullptr); }},
    };
    withOpenSimBus([&](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.add(1);
        const std::string notConnected = "Device " + world.device(1).toString() + " is not connected";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.operation);
            // Every operation is set to fail with code 77 and its own name as text, so a matching
            // result can only have come from that plug-in call.
            world.sim.setAnswer(c.operation, kvsim::Answer::error(KvcErrorCode::ProtocolError, c.operation, 77));
            world.sim.clearJournal();
            const ResultVoid unconnected = c.call(accessor, handle);
            // Operations needing a connection are refused by the accessor on an unconnected device
            // with no plug-in call. The others pass the plug-in's error back unchanged.
            if (c.needsConnection) {
                expectError(unconnected, KvcErrorCode::InvalidState, notConnected);
                EXPECT_EQ(callCount(world.sim, c.operation), 0u);
            } else {
                expectError(unconnected, KvcErrorCode::ProtocolError, c.operation, 77);
                EXPECT_EQ(callCount(world.sim, c.operation), 1u);
            }
        }
        // Once connected, every operation reaches the plug-in exactly once, with the plug-in's own
        // handle in place of the accessor's.
        ASSERT_FALSE(accessor.connectDevice(handle).hasError());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.operation);
            world.sim.clearJournal();
            expectError(c.call(accessor, handle), KvcErrorCode::ProtocolError, c.operation, 77);
            const auto calls = kvsim::callsOf(world.sim, c.operation);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NE(calls[0].arguments.at(0), handle.toString());
        }
        // The journal was last cleared before the final case, uploadOvrix, so no setDeviceState
        // call remains in it.
        EXPECT_EQ(kvsim::callsOf(world.sim, "setDeviceState").size(), 0u);
        world.sim.clearJournal();
        accessor.setDeviceState(handle, "PRE-OPERATIONAL");
        // The state string reaches the plug-in unchanged as the call's second argument.
        EXPECT_EQ(kvsim::callsOf(world.sim, "setDeviceState").at(0).arguments.at(1), "PRE-OPERATIONAL");
    });
}
