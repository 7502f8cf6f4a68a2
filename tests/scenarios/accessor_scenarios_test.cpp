// The accessor as a whole: what loading the library does to the process, and
// the teardown its destructor does.

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

TEST(AccessorScenario, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
    runInOwnProcess([] {
        ::signal(SIGPIPE, SIG_DFL);
        Scenario scenario;
        scenario.load();

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        errno = 0;
        // Without SIGPIPE ignored this ends the process with that signal.
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(ends[1]);
    });
}

namespace {
void hostPipeHandler(int) {}
void hostPipeAction(int, siginfo_t*, void*) {}
} // namespace

TEST(AccessorScenario, AHandlerTheHostSetForBrokenPipesIsKept) {
    // A JVM has its own handler there and reports a library that replaces it.
    struct Case {
        const char* name;
        struct sigaction before;
    };
    std::vector<Case> cases(2);
    cases[0].name = "plain handler";
    cases[0].before.sa_handler = hostPipeHandler;
    cases[1].name = "handler with siginfo";
    cases[1].before.sa_sigaction = hostPipeAction;
    cases[1].before.sa_flags = SA_SIGINFO | SA_RESTART;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runInOwnProcess([&c] {
            ASSERT_EQ(::sigaction(SIGPIPE, &c.before, nullptr), 0);
            Scenario scenario;
            scenario.load();
            struct sigaction after {};
            ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
            if ((c.before.sa_flags & SA_SIGINFO) != 0) {
                EXPECT_EQ(after.sa_sigaction, c.before.sa_sigaction);
            } else {
                EXPECT_EQ(after.sa_handler, c.before.sa_handler);
            }
            EXPECT_EQ(after.sa_flags & SA_SIGINFO, c.before.sa_flags & SA_SIGINFO);
        });
    }
}

TEST(AccessorScenario, DestroyingTheAccessorTakesEveryDeviceAndEveryBusAwayThroughThePlugIn) {
    // Teardown goes through all of it even when the plug-in throws on the
    // way: no device and no bus is left behind in the plug-in.
    const char* const throwing[] = {"", "disconnectDevice", "removeDevice", "closeBusHardware"};
    for (const std::string operation : throwing) {
        SCOPED_TRACE(operation.empty() ? "nothing throws" : operation + " throws");
        runInOwnProcess([&operation] {
            Scenario scenario;
            const std::string plugin = scenario.addPlugin(kvsim::PLUGIN, SIM_FILE);
            KelvoraAccessor& accessor = scenario.load();
            const BusHardwareId otherBus("SIM", "CANopen", "sim1", "Simulated bus 1");
            // The first bus has two users: teardown closes it whatever its count.
            for (const BusHardwareId& bus : {SIM_BUS, SIM_BUS, otherBus}) {
                ASSERT_FALSE(accessor.openBusHardwareWithProtocol(bus, BusHardwareOptions()).hasError());
            }
            // The accessor's teardown lets go of the plug-in, whose journal
            // is read afterwards: one more user keeps it loaded.
            ASSERT_NE(::dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
            kvsim::Control& sim = scenario.sim(SIM_FILE);
            std::vector<DeviceHandle> handles;
            const DeviceId devices[] = {DeviceId(SIM_BUS, 1, "a"), DeviceId(SIM_BUS, 2, "b"),
                                        DeviceId(otherBus, 1, "c")};
            for (const DeviceId& id : devices) {
                const auto added = accessor.addDevice(id);
                ASSERT_FALSE(added.hasError()) << added.getError();
                ASSERT_FALSE(accessor.connectDevice(added.getResult()).hasError());
                handles.push_back(added.getResult());
            }
            ASSERT_FALSE(accessor.disconnectDevice(handles[1]).hasError());
            std::vector<std::string> pluginHandles;
            for (const auto& connect : kvsim::callsOf(sim, "connectDevice")) {
                pluginHandles.push_back(connect.arguments.at(0));
            }
            ASSERT_EQ(pluginHandles.size(), 3u);
            sim.clearJournal();
            if (!operation.empty()) {
                sim.setAnswer(operation, kvsim::Answer::exception("plug-in gone mad"));
            }

            delete &accessor;

            using Calls = std::vector<std::pair<std::string, std::string>>;
            Calls calls;
            for (const auto& call : sim.journal()) {
                // Choosing the plug-in of a bus asks for its protocol name.
                if (call.operation != "getProtocolName") {
                    calls.emplace_back(call.operation, call.arguments.at(0));
                }
            }
            // Devices in slot order, the connected ones disconnected first;
            // then the buses in the order they were opened.
            const Calls closes = {
                {"closeBusHardware", SIM_BUS.toString()}, {"closeBusHardware", otherBus.toString()}};
            ASSERT_GE(calls.size(), closes.size());
            EXPECT_EQ(Calls(calls.end() - 2, calls.end()), closes);
            if (operation.empty()) {
                const Calls expected = {
                    {"disconnectDevice", pluginHandles[0]}, {"removeDevice", pluginHandles[0]},
                    {"removeDevice", pluginHandles[1]},     {"disconnectDevice", pluginHandles[2]},
                    {"removeDevice", pluginHandles[2]},     closes[0],
                    closes[1]};
                EXPECT_EQ(calls, expected);
                EXPECT_EQ(sim.knownDevices(), 0u);
            }
            // A throwing plug-in stops nothing: every device was reached.
            for (const std::string& pluginHandle : pluginHandles) {
                EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                        [&](const auto& call) { return call.second == pluginHandle; }))
                    << pluginHandle;
            }
        });
    }
}
