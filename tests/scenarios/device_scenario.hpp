#pragma once

// Device scenarios: the real library with one simulated plug-in whose bus is
// open, in a process of its own (handles depend on everything the process's
// one accessor has seen).

#include <string>

#include <gtest/gtest.h>

#include "kelvora/core/device_handle.hpp"
#include "scenario.hpp"

namespace kvtest {

inline const char* const SIM_FILE = "libkelvoram_sim.so";
inline const kvc::BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");

inline uint32_t handleValue(const kvc::DeviceHandle& handle) {
    return kvc::DeviceHandleAccess::value(handle);
}

inline kvc::DeviceHandle handleOf(uint32_t value) {
    return kvc::DeviceHandleAccess::make(value);
}

inline void expectError(const kvc::Result& result, kvc::KvcErrorCode code, const std::string& text,
                        unsigned exCode = 0) {
    EXPECT_EQ(result.getErrorCode(), code) << result.getError();
    EXPECT_EQ(result.getError(), text);
    EXPECT_EQ(result.getExErrorCode(), exCode);
}

// True when the handle names a device (an identity query passes validation).
inline bool handleNamesDevice(kvc::KelvoraAccessor& accessor, uint32_t value) {
    return !accessor.getDeviceVendorId(handleOf(value)).hasError();
}

inline size_t callCount(const kvsim::Control& sim, const std::string& operation) {
    return kvsim::callsOf(sim, operation).size();
}

// What a device scenario works with.
struct DeviceWorld {
    Scenario& scenario;
    kvc::KelvoraAccessor& accessor;
    kvsim::Control& sim;

    kvc::DeviceId device(unsigned number, const std::string& description = "drive") const {
        return kvc::DeviceId(SIM_BUS, number, description);
    }
    // Adds the device; fails the test when that fails.
    kvc::DeviceHandle add(unsigned number) {
        const auto added = accessor.addDevice(device(number));
        EXPECT_FALSE(added.hasError()) << added.getError();
        return added.getResult();
    }
    kvc::DeviceHandle addConnected(unsigned number) {
        const kvc::DeviceHandle handle = add(number);
        const auto connected = accessor.connectDevice(handle);
        EXPECT_FALSE(connected.hasError()) << connected.getError();
        return handle;
    }
};

// Runs `body` in a process of its own, with the simulated plug-in loaded and
// its bus open, and the library's copy in a folder of the given name (of its
// own when the name is empty); a process still running after `limit` fails
// the test.
template <typename Body>
void withOpenSimBusIn(const std::string& folderName, Body body,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
    runInOwnProcess([&] {
        Scenario scenario(folderName);
        scenario.addPlugin(kvsim::PLUGIN, SIM_FILE);
        kvc::KelvoraAccessor& accessor = scenario.load();
        const auto opened = accessor.openBusHardwareWithProtocol(SIM_BUS, kvc::BusHardwareOptions());
        ASSERT_FALSE(opened.hasError()) << opened.getError();
        DeviceWorld world{scenario, accessor, scenario.sim(SIM_FILE)};
        world.sim.clearJournal();
        body(world);
    }, limit);
}

template <typename Body>
void withOpenSimBus(Body body, std::chrono::seconds limit = std::chrono::seconds(120)) {
    withOpenSimBusIn("", body, limit);
}

} // namespace kvtest
