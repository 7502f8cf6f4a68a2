/*
 * Checks that two application threads and one plug-in-side thread can share a single accessor on
 * one simulated bus without the plug-in ever running two hooked calls at once. Hooks on the open,
 * close and state operations count how many calls are inside them. If a call finds the count above
 * zero on entry, the calls overlapped. Afterwards the test checks that no accessor call failed,
 * that the bus ends closed and that the plug-in's opens and closes balance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scenario.hpp"

using namespace kvc;
using kvtest::runInOwnProcess;
using kvtest::Scenario;

TEST(BusHardwareThreadsScenario, UsersOnSeveralThreadsShareOneBusAndPlugInCallsNeverOverlap) {
    runInOwnProcess([] {
        Scenario scenario;
        scenario.addPlugin(kvsim::PLUGIN, "libkelvoram_sim.so");
        KelvoraAccessor& accessor = scenario.load();
        accessor.listAvailableBusHardware();
        kvsim::Control& sim = scenario.sim("libkelvoram_sim.so");
        const BusHardwareId bus("SIM", "CANopen", "sim0", "Simulated bus 0");

        // The accessor holds its lock across every plug-in call, so the
        // plug-in never sees two of them at once.
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        for (const char* operation : {"openBusHardwareWithProtocol", "closeBusHardware", "setBusState"}) {
            sim.setHook(operation, [&](const kvsim::Call&) {
                // fetch_add returns the count from before this call, so any value other than zero
                // means another hooked call had not yet left.
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                // The pause keeps each call inside the hook long enough that an unserialised
                // second call would be caught.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                inside.fetch_sub(1);
            });
        }

        constexpr int ROUNDS = 200;
        std::atomic<int> failures{0};
        auto user = [&] {
            for (int i = 0; i < ROUNDS; ++i) {
                failures += accessor.openBusHardwareWithProtocol(bus, BusHardwareOptions()).hasError();
                failures += accessor.setBusState(bus, "OPERATIONAL").hasError();
                failures += accessor.closeBusHardware(bus).hasError();
            }
        };
        // A plug-in thread of its own asks the accessor meanwhile, as a
        // plug-in's notification thread may.
        std::atomic<bool> stop{false};
        // This loop keeps querying the accessor from a thread that the simulated plug-in owns, for
        // the whole time the two user threads run.
        sim.startThread([&] {
            while (!stop) {
                accessor.isBusHardwareOpen(bus);
            }
        });
        std::thread first(user);
        std::thread second(user);
        first.join();
        second.join();
        // Stop is set only after both users are joined, so the query thread overlaps every round.
        // joinThreads runs before the checks so the journal is complete.
        stop = true;
        sim.joinThreads();

        EXPECT_EQ(failures, 0);
        EXPECT_FALSE(overlapped);
        EXPECT_FALSE(accessor.isBusHardwareOpen(bus));
        // Any number of plug-in opens of at least one is accepted, provided closes match them one
        // for one. setBusState must reach the plug-in on every call, 2 × 200 = 400 times.
        const auto opens = kvsim::callsOf(sim, "openBusHardwareWithProtocol").size();
        EXPECT_GE(opens, 1u);
        EXPECT_EQ(kvsim::callsOf(sim, "closeBusHardware").size(), opens);
        EXPECT_EQ(kvsim::callsOf(sim, "setBusState").size(), 2u * ROUNDS);
    });
}
