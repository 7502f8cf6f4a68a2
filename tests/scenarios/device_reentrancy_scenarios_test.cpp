// Callbacks that come back into the accessor while it is inside a plug-in
// call; run under the thread and address sanitizers as well.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

TEST(DeviceReentrancyScenario, ScanReportsThroughTheCallbackAndAddsNothing) {
    struct Progress : KvcScanBusCallback {
        std::vector<size_t> sizes;
        std::function<void()> action;
        ResultVoid callback(BusScanInfo, const std::vector<DeviceId>& found, int) override {
            sizes.push_back(found.size());
            if (action) {
                action();
            }
            return ResultVoid();
        }
    };
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const BusHardwareId closed("SIM", "CANopen", "nowhere", "closed bus");
        expectError(accessor.scanDevices(closed, nullptr), KvcErrorCode::GeneralError,
                    "Bus hardware with id " + closed.toString() + " is not open.");
        EXPECT_EQ(callCount(world.sim, "scanDevices"), 0u);

        world.sim.setDevicesOnBus(SIM_BUS, {world.device(3), world.device(4)});
        Progress progress;
        const auto found = accessor.scanDevices(SIM_BUS, &progress);
        ASSERT_FALSE(found.hasError());
        ASSERT_EQ(found.getResult().size(), 2u);
        EXPECT_EQ(progress.sizes, (std::vector<size_t>{1, 2, 2}));
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());

        // The callback may use the accessor on the scanning thread.
        Progress adding;
        adding.action = [&] {
            if (adding.sizes.size() == 1) {
                EXPECT_FALSE(accessor.addDevice(world.device(3)).hasError());
            }
        };
        ASSERT_FALSE(accessor.scanDevices(SIM_BUS, &adding).hasError());
        EXPECT_EQ(accessor.getDeviceIds().getResult().size(), 1u);

        // A callback's exception that comes out of the plug-in ends the scan.
        Progress throwing;
        throwing.action = [] { throw std::runtime_error("scan cancelled by the application"); };
        expectError(accessor.scanDevices(SIM_BUS, &throwing), KvcErrorCode::GeneralError,
                    "scan cancelled by the application");
        EXPECT_TRUE(accessor.getDeviceIds().getResult().size() == 1);
    });
}

// Callbacks during plug-in calls may change the table; the accessor looks the
// device up again afterwards instead of trusting what it found before.
TEST(DeviceReentrancyScenario, CallbacksThatChangeTheTableDuringAPlugInCallAreSurvived) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        kvsim::Control& sim = world.sim;

        // Removed while it is being connected.
        const DeviceHandle first = world.add(1);
        sim.setHook("connectDevice", [&](const kvsim::Call&) { accessor.removeDevice(first); });
        expectError(accessor.connectDevice(first), KvcErrorCode::InvalidArgument, "Invalid device handle");
        sim.setHook("connectDevice", nullptr);

        // Removed while it is being disconnected.
        const DeviceHandle second = world.addConnected(2);
        sim.setHook("disconnectDevice", [&](const kvsim::Call&) { accessor.removeDevice(second); });
        accessor.disconnectDevice(second);
        sim.setHook("disconnectDevice", nullptr);
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());

        // An equal device added while the plug-in adds it: the inner add wins
        // and the outer one's device does not stay behind in the plug-in.
        sim.clearJournal();
        bool inner = true;
        sim.setHook("addDevice", [&](const kvsim::Call&) {
            if (inner) {
                inner = false;
                EXPECT_FALSE(accessor.addDevice(world.device(5)).hasError());
            }
        });
        expectError(accessor.addDevice(world.device(5)), KvcErrorCode::InvalidState, "Device already exists");
        sim.setHook("addDevice", nullptr);
        EXPECT_EQ(callCount(sim, "addDevice"), 2u);
        EXPECT_EQ(callCount(sim, "removeDevice"), 1u);
        ASSERT_EQ(accessor.getDeviceIds().getResult().size(), 1u);
    });
}

// The plug-in disconnects and removes the device before its slot is emptied:
// a callback meanwhile still finds it, an equal device is refused and
// another one takes a slot of its own.
TEST(DeviceReentrancyScenario, ADeviceStaysInTheTableWhileThePlugInRemovesIt) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        for (const char* operation : {"disconnectDevice", "removeDevice"}) {
            SCOPED_TRACE(operation);
            const DeviceHandle removed = world.addConnected(1);
            DeviceHandle added;
            bool once = true;
            world.sim.setHook(operation, [&](const kvsim::Call&) {
                if (!once) {
                    return;
                }
                once = false;
                EXPECT_TRUE(handleNamesDevice(accessor, handleValue(removed)));
                expectError(accessor.addDevice(world.device(1)), KvcErrorCode::InvalidState, "Device already exists");
                added = world.add(2);
            });
            ASSERT_FALSE(accessor.removeDevice(removed).hasError());
            world.sim.setHook(operation, nullptr);
            EXPECT_FALSE(handleNamesDevice(accessor, handleValue(removed)));
            EXPECT_TRUE(handleNamesDevice(accessor, handleValue(added)));
            EXPECT_NE(handleValue(added) & 0xFFFF, handleValue(removed) & 0xFFFF);
            ASSERT_FALSE(accessor.removeDevice(added).hasError());
            EXPECT_EQ(world.sim.knownDevices(), 0u);
        }
    });
}

// A callback during the plug-in's part of a removal that removes the device
// itself, or closes its bus (which removes it): the outer removal finds it
// gone afterwards and asks nothing more of the plug-in.
TEST(DeviceReentrancyScenario, ADeviceRemovedByACallbackDuringItsRemovalGoesOnce) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        kvsim::Control& sim = world.sim;
        const struct {
            const char* what;
            const char* operation;
            std::function<void(DeviceHandle)> callback;
        } cases[] = {
            {"removed while disconnected", "disconnectDevice", [&](DeviceHandle h) { accessor.removeDevice(h); }},
            {"removed while removed", "removeDevice", [&](DeviceHandle h) { accessor.removeDevice(h); }},
            {"bus closed while disconnected", "disconnectDevice",
             [&](DeviceHandle) { accessor.closeBusHardware(SIM_BUS); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (!accessor.isBusHardwareOpen(SIM_BUS)) {
                ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, BusHardwareOptions()).hasError());
            }
            const DeviceHandle handle = world.addConnected(1);
            bool once = true;
            sim.setHook(c.operation, [&](const kvsim::Call&) {
                if (once) {
                    once = false;
                    c.callback(handle);
                }
            });
            sim.clearJournal();
            EXPECT_FALSE(accessor.removeDevice(handle).hasError());
            sim.setHook(c.operation, nullptr);
            EXPECT_EQ(callCount(sim, "disconnectDevice"), 1u);
            EXPECT_GE(callCount(sim, "removeDevice"), 1u);
            EXPECT_FALSE(handleNamesDevice(accessor, handleValue(handle)));
            EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());
            EXPECT_EQ(sim.knownDevices(), 0u);
        }
    });
}

// A device added by a callback while the last close of its bus removes the
// others must not outlive the bus it refers to.
TEST(DeviceReentrancyScenario, ADeviceAddedWhileItsBusClosesGoesWithTheBus) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        world.add(1);
        bool once = true;
        world.sim.setHook("removeDevice", [&](const kvsim::Call&) {
            if (once) {
                once = false;
                EXPECT_FALSE(accessor.addDevice(world.device(2)).hasError());
            }
        });
        ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        world.sim.setHook("removeDevice", nullptr);
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());
        for (uint32_t handle : {0x10000u, 0x10001u, 0x20000u, 0x20001u}) {
            EXPECT_FALSE(handleNamesDevice(accessor, handle)) << handle;
        }
    });
}

// A callback during the plug-in's addDevice adds and removes a device: the
// slot the outer add had in mind is free again, but one generation on. The
// new device's dictionary must name the handle the device really got.
TEST(DeviceReentrancyScenario, ADeviceWhoseSlotACallbackUsedMeanwhileIsBoundToItsOwnHandle) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        bool once = true;
        world.sim.setHook("addDevice", [&](const kvsim::Call&) {
            if (once) {
                once = false;
                const auto passing = accessor.addDevice(world.device(9));
                ASSERT_FALSE(passing.hasError()) << passing.getError();
                ASSERT_FALSE(accessor.removeDevice(passing.getResult()).hasError());
            }
        });
        const DeviceHandle added = world.addConnected(8);
        world.sim.setHook("addDevice", nullptr);
        EXPECT_EQ(handleValue(added), 0x20000u);

        const auto dictionary = accessor.getAssignedObjectDictionary(added);
        ASSERT_FALSE(dictionary.hasError()) << dictionary.getError();
        const auto bound = dictionary.getResult().getDeviceHandle();
        ASSERT_FALSE(bound.hasError()) << bound.getError();
        EXPECT_EQ(handleValue(bound.getResult()), handleValue(added));
        EXPECT_EQ(world.sim.knownDevices(), 1u);
    });
}

// Discovery logs while it builds an entry of the device's dictionary; a
// logging callback that takes the dictionary from the device frees it. The
// look-up then answers as if the device had gone (and, under the address
// sanitizer, touches nothing freed).
TEST(DeviceReentrancyScenario, ALoggingCallbackThatTakesTheDictionaryAwayDuringDiscoveryEndsTheLookUp) {
    struct OnDefstructError : KvcLoggingCallback {
        std::function<void()> action;
        void callback(const std::string& payload, const std::string&, const std::string&, unsigned, uint64_t,
                      size_t) override {
            if (payload == "Error while reading defstruct" && action) {
                const auto once = std::move(action);
                action = nullptr;
                once();
            }
        }
    };
    const struct {
        const char* name;
        bool removes;
        uint16_t index;
    } cases[] = {
        {"removes the device, DEFSTRUCT looked up", true, 0x0023},
        {"assigns another dictionary, DEFSTRUCT looked up", false, 0x0023},
        {"removes the device, record looked up", true, 0x2000},
        {"assigns another dictionary, record looked up", false, 0x2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withOpenSimBus([&](DeviceWorld& world) {
            KelvoraAccessor& accessor = world.accessor;
            const DeviceHandle handle = world.addConnected(1);
            // A DEFSTRUCT at 0x23 whose layout cannot be read, and a record
            // at 0x2000 of that type.
            world.sim.setNumber(1, OdIndex(0x0023, 255), 0x06);
            world.sim.setNumber(1, OdIndex(0x2000, 255), 0x2309);
            world.sim.setAnswer("readNumberArray",
                                kvsim::Answer::error(KvcErrorCode::ProtocolError, "abort", 0x06020000));

            OnDefstructError callback;
            callback.action = [&] {
                if (c.removes) {
                    EXPECT_FALSE(accessor.removeDevice(handle).hasError());
                } else {
                    ObjectDictionary& own = accessor.getAssignedObjectDictionary(handle).getResult();
                    EXPECT_FALSE(accessor.assignObjectDictionary(handle, own).hasError());
                }
            };
            accessor.setLoggingCallback(&callback, LogModule::KelvoraCore);
            ObjectDictionary& dictionary = accessor.getAssignedObjectDictionary(handle).getResult();
            expectError(dictionary.getObjectEntry(c.index), KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
            EXPECT_TRUE(callback.action == nullptr);
            accessor.unsetLoggingCallback();

            if (!c.removes) {
                // The device's new dictionary learns on its own.
                ObjectDictionary& next = accessor.getAssignedObjectDictionary(handle).getResult();
                kvsim::Answer layout;
                layout.numbers = {1, 7};
                world.sim.setAnswer("readNumberArray", layout);
                EXPECT_FALSE(next.getObjectEntry(0x2000).hasError());
            }
        });
    }
}
