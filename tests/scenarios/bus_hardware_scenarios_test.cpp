/*
 * Scenario tests for the accessor's bus-hardware handling. Each test puts simulated plug-ins next
 * to the library through a Scenario, scripts them with kvsim::Control answers and hooks, and
 * checks what the accessor answers and which calls reached each plug-in. They cover when plug-ins
 * are loaded, how listings from several plug-ins are joined, and open counting: equal opens add a
 * user, and only the last close reaches the plug-in. Errors and exceptions from a plug-in must
 * come back as results. Later tests let the application's logging callback call back into the
 * accessor during a plug-in call, and check that the open record stays consistent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "scenario.hpp"

using namespace kvc;
using kvtest::runInOwnProcess;
using kvtest::Scenario;

namespace {

// File name of the single simulated plug-in that withOneSimPlugin places and later looks up with
// scenario.sim.
const char* const SIM = "libkelvoram_sim.so";
// The bus that an unscripted simulated plug-in lists, as NothingIsLoadedUntilTheFirstListing shows
// by its name "Simulated bus 0". Tests open, close and compare against it.
const BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");

// Builds options from a ready map, so a test can write its entries inline; options({}) gives
// options with no entries.
BusHardwareOptions options(std::map<std::string, std::string> entries) {
    return BusHardwareOptions(std::move(entries));
}

// Number of recorded plug-in calls of one operation, counting calls that were answered with an
// error or an exception.
size_t callCount(const kvsim::Control& control, const std::string& operation) {
    return kvsim::callsOf(control, operation).size();
}

// Refusal text that closeBusHardware and setBusState give for a bus that is not open; it embeds
// the id's toString.
std::string notAvailable(const BusHardwareId& id) {
    return "Given bus hardware id " + id.toString() + " is not available.";
}

// Checks all three parts of a result at once. exCode defaults to 0, so a case that names no
// extended code requires it to be zero.
void expectError(const Result& result, KvcErrorCode code, const std::string& text, unsigned exCode = 0) {
    EXPECT_EQ(result.getErrorCode(), code);
    EXPECT_EQ(result.getError(), text);
    EXPECT_EQ(result.getExErrorCode(), exCode);
}

// A scripted plug-in failure and what the accessor must answer for it.
struct ScriptedFailure {
    // Scripted reply that the plug-in gives for the operation under test.
    kvsim::Answer answer;
    // Error code the accessor must report. A scripted error code is expected to pass through
    // unchanged, even one cast from a plain number.
    KvcErrorCode code;
    // Extended error code expected on the result; 0 for the exception cases.
    unsigned exCode;
    // Error text expected on the result; for exceptions, the exception's message.
    const char* text;
};

// A scenario with one simulated plug-in beside the library, loaded by a
// first listing.
template <typename Body>
void withOneSimPlugin(Body body) {
    // The body runs inside the same runInOwnProcess call as the scenario's setup, so the
    // references passed to body come from this scenario.
    runInOwnProcess([&] {
        Scenario scenario;
        scenario.addPlugin(kvsim::PLUGIN, SIM);
        KelvoraAccessor& accessor = scenario.load();
        // The listing is what loads the plug-in; without it the body would start with no plug-in
        // loaded (see NothingIsLoadedUntilTheFirstListing).
        accessor.listAvailableBusHardware();
        body(accessor, scenario.sim(SIM));
    });
}

// An application's logging callback that runs an action on every record.
class CallingBack : public KvcLoggingCallback {
public:
    // Left empty, the callback does nothing, so a test can register it before deciding what it
    // should do.
    std::function<void()> action;
    // Every field of the log record is ignored; only the fact that a record arrived matters.
    void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t, size_t) override {
        if (action) {
            action();
        }
    }
};

} // namespace

// Loading is retried only while no plug-in was found: an empty folder stays open to later
// plug-ins, but one successful load fixes the set.
TEST(BusHardwareScenario, PlugInsAreLoadedOnFirstUseAndRetriedOnlyWhileNoneWasFound) {
    runInOwnProcess([] {
        Scenario scenario;
        KelvoraAccessor& accessor = scenario.load();
        // Paths of plug-ins that are not in the folder yet; they are used only to ask whether each
        // one was loaded.
        const std::string first = scenario.file("libkelvoram_first.so");
        const std::string second = scenario.file("libkelvoram_second.so");

        // An empty folder: a success with nothing listed.
        const auto empty = accessor.listAvailableBusHardware();
        EXPECT_FALSE(empty.hasError());
        EXPECT_TRUE(empty.getResult().empty());

        // A plug-in put there afterwards is found by the next use, and opening
        // is a use as well as listing.
        scenario.addPlugin(kvsim::PLUGIN, "libkelvoram_first.so");
        EXPECT_FALSE(kvsim::isLoaded(first));
        // An open on a still-empty plug-in list reads the folder again and then goes to the
        // plug-in it found, so the result is a success.
        EXPECT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
        EXPECT_TRUE(kvsim::isLoaded(first));

        // Once one is loaded the folder is not read again.
        scenario.addPlugin(kvsim::PLUGIN, "libkelvoram_second.so");
        const auto listed = accessor.listAvailableBusHardware();
        // One id only: the second plug-in was never read, so the listing holds only the first
        // plug-in's SIM_BUS.
        ASSERT_EQ(listed.getResult().size(), 1u);
        EXPECT_TRUE(listed.getResult()[0].equals(SIM_BUS));
        EXPECT_FALSE(kvsim::isLoaded(second));
    });
}

// Asking whether a bus is open is not a use that loads plug-ins; only the listing does.
TEST(BusHardwareScenario, NothingIsLoadedUntilTheFirstListing) {
    runInOwnProcess([] {
        Scenario scenario;
        const std::string plugin = scenario.addPlugin(kvsim::PLUGIN, SIM);
        KelvoraAccessor& accessor = scenario.load();
        EXPECT_FALSE(kvsim::isLoaded(plugin));
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        EXPECT_FALSE(kvsim::isLoaded(plugin));
        const auto listed = accessor.listAvailableBusHardware();
        EXPECT_TRUE(kvsim::isLoaded(plugin));
        ASSERT_EQ(listed.getResult().size(), 1u);
        EXPECT_EQ(listed.getResult()[0].getName(), "Simulated bus 0");
    });
}

// Three plug-ins, each scripted to list two ids. The one answering with an error is skipped, while
// an exception from any plug-in makes the whole listing fail.
TEST(BusHardwareScenario, ListingConcatenatesThePlugInsAndLeavesOutAFailingOne) {
    runInOwnProcess([] {
        Scenario scenario;
        for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so", "libkelvoram_c.so"}) {
            scenario.addPlugin(kvsim::PLUGIN, name);
        }
        KelvoraAccessor& accessor = scenario.load();
        // Loads all three plug-ins, each listing its single default id, before their answers are
        // scripted.
        ASSERT_EQ(accessor.listAvailableBusHardware().getResult().size(), 3u);
        for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so", "libkelvoram_c.so"}) {
            kvsim::Answer listing;
            // The hardware specifier carries the plug-in's file name, so each id shows which
            // plug-in listed it.
            listing.busHardwareIds = {BusHardwareId("SIM", "CANopen", name, "1"),
                                      BusHardwareId("SIM", "CANopen", name, "2")};
            scenario.sim(name).setAnswer("listAvailableBusHardware", listing);
        }
        // b answers with an error, so 3 plug-ins × 2 ids − 2 = 4 ids are expected.
        scenario.sim("libkelvoram_b.so")
            .setAnswer("listAvailableBusHardware", kvsim::Answer::error(KvcErrorCode::BusUnavailable, "no driver"));

        const auto listed = accessor.listAvailableBusHardware();
        EXPECT_FALSE(listed.hasError());
        const auto ids = listed.getResult();
        ASSERT_EQ(ids.size(), 4u);
        // Each plug-in's ids stay together and in its own order.
        EXPECT_EQ(ids[0].getHardwareSpecifier(), ids[1].getHardwareSpecifier());
        EXPECT_EQ(ids[2].getHardwareSpecifier(), ids[3].getHardwareSpecifier());
        // The order of the plug-ins is not checked, only that each plug-in's two ids stay next to
        // each other.
        EXPECT_NE(ids[0].getHardwareSpecifier(), ids[2].getHardwareSpecifier());
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_NE(ids[i].getHardwareSpecifier(), "libkelvoram_b.so");
            // Within each pair the names come back "1", "2", so indices 0 and 2 hold "1" and
            // indices 1 and 3 hold "2".
            EXPECT_EQ(ids[i].getName(), i % 2 == 0 ? "1" : "2");
        }

        // An exception out of a plug-in's listing ends the listing.
        scenario.sim("libkelvoram_c.so").setAnswer("listAvailableBusHardware", kvsim::Answer::exception("bad bus"));
        const auto thrown = accessor.listAvailableBusHardware();
        // The exception's message becomes a GeneralError with extended code 0, and the result
        // holds no ids at all, not even those of a and b.
        expectError(thrown, KvcErrorCode::GeneralError, "bad bus");
        EXPECT_TRUE(thrown.getResult().empty());
    });
}

TEST(BusHardwareScenario, OpeningAgainWithEqualOptionsOnlyCounts) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));

        // Two entries added in a fixed order; reordered below adds the same entries the other way
        // round.
        BusHardwareOptions given;
        given.addOption("CAN Baud Rate", "500k");
        given.addOption("CANopen SDO Timeout", "100");
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, given).hasError());
        const auto opens = kvsim::callsOf(sim, "openBusHardwareWithProtocol");
        ASSERT_EQ(opens.size(), 1u);
        // The plug-in receives the id and options as their toString texts, in this order.
        EXPECT_EQ(opens[0].arguments, (std::vector<std::string>{SIM_BUS.toString(), given.toString()}));

        // Same entries added in another order, and another display name: the
        // same bus with the same options.
        BusHardwareOptions reordered;
        reordered.addOption("CANopen SDO Timeout", "100");
        reordered.addOption("CAN Baud Rate", "500k");
        // Differs from SIM_BUS only in its display name, so the accessor must treat it as the same
        // bus.
        const BusHardwareId renamed("SIM", "CANopen", "sim0", "another name");
        EXPECT_FALSE(accessor.openBusHardwareWithProtocol(renamed, reordered).hasError());
        EXPECT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, given).hasError());
        // Three successful opens but still a single plug-in call; the other two only added users,
        // making three in all.
        EXPECT_EQ(callCount(sim, "openBusHardwareWithProtocol"), 1u);
        EXPECT_TRUE(accessor.isBusHardwareOpen(renamed));

        // Three users, three closes; only the last reaches the plug-in.
        EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_FALSE(accessor.closeBusHardware(renamed).hasError());
        EXPECT_TRUE(accessor.isBusHardwareOpen(SIM_BUS));
        // Two of the three users closed, and neither reached the plug-in.
        EXPECT_EQ(callCount(sim, "closeBusHardware"), 0u);
        EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        const auto closes = kvsim::callsOf(sim, "closeBusHardware");
        ASSERT_EQ(closes.size(), 1u);
        // The last close reaches the plug-in with the id's text alone.
        EXPECT_EQ(closes[0].arguments, std::vector<std::string>{SIM_BUS.toString()});

        // Not open any more: closing is refused with 1, a state change with 601.
        expectError(accessor.closeBusHardware(SIM_BUS), KvcErrorCode::GeneralError, notAvailable(SIM_BUS));
        expectError(accessor.setBusState(SIM_BUS, "OPERATIONAL"), KvcErrorCode::InvalidState, notAvailable(SIM_BUS));
        // Both refusals were decided before any plug-in call, so the counts stay at one close and
        // no state change.
        EXPECT_EQ(callCount(sim, "closeBusHardware"), 1u);
        EXPECT_EQ(callCount(sim, "setBusState"), 0u);
    });
}

TEST(BusHardwareScenario, OpeningAnOpenBusWithOtherOptionsIsRefusedAndCountsNothing) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        // The options of the first open; each entry below differs from them in one way.
        const auto current = options({{"a", "1"}, {"b", "2"}});
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, current).hasError());

        const BusHardwareOptions different[] = {
            options({{"a", "1"}, {"b", "2"}, {"c", "3"}}), // one more
            options({{"a", "1"}}),                         // one fewer
            options({{"a", "1"}, {"b", "20"}}),            // another value
            options({{"a", "1"}, {"x", "2"}}),             // same count, another name
            options({}),
        };
        for (const auto& given : different) {
            // Each mismatch is refused with both option sets in the text, and no user is added; so
            // one close below is enough.
            expectError(accessor.openBusHardwareWithProtocol(SIM_BUS, given), KvcErrorCode::GeneralError,
                        "BUS already open with different options. Current options: " + current.toString() +
                            ", given options: " + given.toString());
        }
        // Still one user: one close closes it.
        EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        // None of the five refused opens reached the plug-in.
        EXPECT_EQ(callCount(sim, "openBusHardwareWithProtocol"), 1u);
        EXPECT_EQ(callCount(sim, "closeBusHardware"), 1u);
    });
}

TEST(BusHardwareScenario, FailedOpensLeaveTheBusClosed) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {

        // No loaded plug-in offers EtherCAT, so no plug-in is chosen and the open fails before any
        // plug-in call.
        const BusHardwareId unserved("SIM", "EtherCAT", "sim0", "x");
        expectError(accessor.openBusHardwareWithProtocol(unserved, options({})), KvcErrorCode::GeneralError,
                    "The plug-in management failed to load all necessary classes.");
        EXPECT_FALSE(accessor.isBusHardwareOpen(unserved));

        // Each failure reaches the plug-in, so each case adds one recorded open call.
        const ScriptedFailure cases[] = {
            {kvsim::Answer::error(KvcErrorCode::BusUnavailable, "adapter busy", 0x1234), KvcErrorCode::BusUnavailable,
             0x1234, "adapter busy"},
            {kvsim::Answer::error(static_cast<KvcErrorCode>(9999), "odd code", 7), static_cast<KvcErrorCode>(9999), 7,
             "odd code"},
            // Nothing leaves a public operation, not even a plug-in's exception.
            {kvsim::Answer::exception("driver crashed"), KvcErrorCode::GeneralError, 0, "driver crashed"},
        };
        for (const auto& c : cases) {
            // The scripted answer stays in place until it is replaced, so each loop pass overrides
            // the previous case.
            sim.setAnswer("openBusHardwareWithProtocol", c.answer);
            expectError(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})), c.code, c.text, c.exCode);
            EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        }
        // Choosing the plug-in asks for its protocol name, which may throw too.
        sim.setAnswer("openBusHardwareWithProtocol", kvsim::Answer());
        sim.setAnswer("getProtocolName", kvsim::Answer::exception("name crashed"));
        expectError(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})), KvcErrorCode::GeneralError,
                    "name crashed");
        sim.setAnswer("getProtocolName", kvsim::Answer());

        // Nothing was recorded: the next open reaches the plug-in again.
        EXPECT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({{"x", "y"}})).hasError());
        // 3 scripted failures + 1 success = 4. The open whose protocol-name lookup threw never
        // reached openBusHardwareWithProtocol.
        EXPECT_EQ(callCount(sim, "openBusHardwareWithProtocol"), 4u);
    });
}

TEST(BusHardwareScenario, AFailedLastCloseStillClosesTheBus) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {

        // Both cases must still end with the bus closed; the failure only decides the result.
        const ScriptedFailure cases[] = {
            {kvsim::Answer::error(KvcErrorCode::CommunicationError, "bus off", 3), KvcErrorCode::CommunicationError, 3,
             "bus off"},
            {kvsim::Answer::exception("close crashed"), KvcErrorCode::GeneralError, 0, "close crashed"},
        };
        for (const auto& c : cases) {
            // A fresh open on each pass, possible only because the previous pass's failed close
            // still took the bus off the record.
            ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
            sim.setAnswer("closeBusHardware", c.answer);
            expectError(accessor.closeBusHardware(SIM_BUS), c.code, c.text, c.exCode);
            EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        }
    });
}

TEST(BusHardwareScenario, BusStateGoesToThePlugInUnchangedAndComesBackUnchanged) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());

        EXPECT_FALSE(accessor.setBusState(SIM_BUS, "PRE-OPERATIONAL").hasError());
        // The scripted error comes back with its code, text and extended code; the open state is
        // left as it was.
        sim.setAnswer("setBusState", kvsim::Answer::error(KvcErrorCode::ProtocolError, "no such state", 42));
        expectError(accessor.setBusState(SIM_BUS, " odd state "), KvcErrorCode::ProtocolError, "no such state", 42);
        sim.setAnswer("setBusState", kvsim::Answer::exception("state crashed"));
        expectError(accessor.setBusState(SIM_BUS, "x"), KvcErrorCode::GeneralError, "state crashed");

        const auto calls = kvsim::callsOf(sim, "setBusState");
        // Three calls recorded, the thrown one too, so each state text reached the plug-in.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{SIM_BUS.toString(), "PRE-OPERATIONAL"}));
        // Surrounding spaces are kept: the state text is passed on without trimming.
        EXPECT_EQ(calls[1].arguments[1], " odd state ");
        EXPECT_TRUE(accessor.isBusHardwareOpen(SIM_BUS));
    });
}

// Both plug-ins offer CANopen. The one whose listing comes first opens the bus, and the close must
// go back to that same plug-in.
TEST(BusHardwareScenario, TheFirstPlugInListedServesAProtocolBothOffer) {
    runInOwnProcess([] {
        Scenario scenario;
        for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so"}) {
            scenario.addPlugin(kvsim::PLUGIN, name);
        }
        KelvoraAccessor& accessor = scenario.load();
        // Loads both plug-ins; their listings are scripted only afterwards.
        accessor.listAvailableBusHardware();
        for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so"}) {
            kvsim::Answer listing;
            listing.busHardwareIds = {BusHardwareId("SIM", "CANopen", name, name)};
            scenario.sim(name).setAnswer("listAvailableBusHardware", listing);
        }
        // b's protocol name lists CANopen among others, so both plug-ins match SIM_BUS.
        scenario.sim("libkelvoram_b.so").setProtocolName("CANopen, Modbus RTU");
        const auto order = accessor.listAvailableBusHardware().getResult();
        ASSERT_EQ(order.size(), 2u);
        // The order is read from the listing rather than assumed to be a, then b.
        const std::string first = order[0].getHardwareSpecifier();
        const std::string second = order[1].getHardwareSpecifier();

        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
        // sim is looked up by hardware specifier, which the scripted listing set to the plug-in's
        // file name.
        EXPECT_EQ(callCount(scenario.sim(first), "openBusHardwareWithProtocol"), 1u);
        EXPECT_EQ(callCount(scenario.sim(second), "openBusHardwareWithProtocol"), 0u);

        // The bus is closed through the plug-in that opened it.
        ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_EQ(callCount(scenario.sim(first), "closeBusHardware"), 1u);
        EXPECT_EQ(callCount(scenario.sim(second), "closeBusHardware"), 0u);
    });
}

// The name text of the first adapter record, as a plug-in gets it: through
// the class-object export whose address the library publishes in the
// environment, with the cache allowed, releasing everything before it
// returns.
const void* firstAdapterNameText(const _GUID& iidNetworkAdapters) {
    // The library publishes the export's address as hexadecimal text in this environment variable;
    // a plug-in turns it back into a function pointer.
    const char* address = std::getenv(KV_GET_CLASS_OBJECT_VARIABLE);
    if (address == nullptr) {
        ADD_FAILURE() << "the library published no class-object export";
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<KvGetClassObjectFunction>(std::strtoull(address, nullptr, 16));
    IUnknown* service = nullptr;
    // Asks the export for the service with the given interface id; anything other than S_OK fails
    // the test and returns nullptr.
    if (getClassObject(service, iidNetworkAdapters, nullptr) != S_OK) {
        ADD_FAILURE() << "no network-adapter service";
        return nullptr;
    }
    auto* adapters = static_cast<INetworkAdapters*>(service);
    // Allows the service to answer from its cache, so a second caller can get the same scan as the
    // first.
    adapters->put_UseCacheAllowed(-1);
    IEnumNetworkAdapters* enumeration = nullptr;
    const void* name = nullptr;
    // If Enum fails, name stays nullptr, which the test then reports.
    if (adapters->Enum(&enumeration, 0) == S_OK) {
        _NETWORK_ADAPTER_INFO record{};
        uint32_t fetched = 0;
        // Fetches one record only; fetched stays 0 when there is no adapter.
        enumeration->Next(1, &record, &fetched);
        // The pointer, not the text, is returned, so callers compare addresses to tell whether two
        // callers saw the same scan.
        name = fetched == 1 ? record.name : nullptr;
        enumeration->Release();
    }
    // The service is released before returning, so the pointer stays valid only while some other
    // hold keeps the scan alive.
    adapters->Release();
    return name;
}

TEST(BusHardwareScenario, PlugInsListingTogetherShareOneAdapterScan) {
    runInOwnProcess([] {
        Scenario scenario;
        scenario.addPlugin(kvsim::PLUGIN, "libkelvoram_a.so");
        scenario.addPlugin(kvsim::PLUGIN, "libkelvoram_b.so");
        KelvoraAccessor& accessor = scenario.load();
        accessor.listAvailableBusHardware();
        // The interface id is looked up as a symbol of the loaded library, so the test uses the
        // same id that the plug-ins use.
        const auto* iid = static_cast<const _GUID*>(scenario.symbol("IID_INetworkAdapters"));
        ASSERT_NE(iid, nullptr);

        // Each plug-in enumerates and lets go of its enumeration before the
        // next one asks: only the listing's own hold keeps the scan alive, so
        // both see the very same records.
        std::vector<const void*> names;
        for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so"}) {
            // The hook runs inside each plug-in's listing call, so both lookups happen during one
            // accessor listing.
            scenario.sim(name).setHook("listAvailableBusHardware",
                                       [&](const kvsim::Call&) { names.push_back(firstAdapterNameText(*iid)); });
        }
        EXPECT_FALSE(accessor.listAvailableBusHardware().hasError());
        ASSERT_EQ(names.size(), 2u);
        ASSERT_NE(names[0], nullptr) << "no network adapter at all, not even loopback";
        // Equal addresses mean both plug-ins got records from one scan, not two.
        EXPECT_EQ(names[0], names[1]);
    });
}

TEST(BusHardwareScenario, ACallbackMayCloseOrOpenTheBusDuringAPlugInCall) {
    // The plug-in logs during one of its operations; the application's
    // logging callback closes or opens the same bus again. Whatever the
    // accessor held before the plug-in call must not be trusted after it.
    const struct {
        const char* name;
        const char* interruptedOperation;
        // true: the callback closes SIM_BUS; false: it opens it with empty options.
        bool callbackCloses; // otherwise it opens
        // Opens done before the interrupted operation, which is 0 for the two cases that interrupt
        // a first open.
        unsigned usersBefore;
        bool openAfterwards;
        // Expected plug-in open calls. For example, "open during the last close" counts the first
        // open plus the callback's open after the plug-in closed: 2.
        size_t pluginOpens;
        // Expected plug-in close calls before the closing loop at the end of the case.
        size_t pluginCloses;
    } cases[] = {
        {"close during a state change", "setBusState", true, 1, false, 1, 1},
        {"close during the last close", "closeBusHardware", true, 1, false, 1, 1},
        {"open during the last close", "closeBusHardware", false, 1, true, 2, 1},
        {"close during a first open", "openBusHardwareWithProtocol", true, 0, true, 1, 0},
        {"open during a first open", "openBusHardwareWithProtocol", false, 0, true, 2, 0},
        {"close during a listing", "listAvailableBusHardware", true, 2, true, 1, 0},
    };
    // Each case runs in a fresh withOneSimPlugin process, so counts start from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withOneSimPlugin([&c](KelvoraAccessor& accessor, kvsim::Control& sim) {
            for (unsigned i = 0; i < c.usersBefore; ++i) {
                ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
            }

            CallingBack application;
            ResultVoid inner;
            bool fired = false;
            application.action = [&] {
                // Only the first log record acts; without this, the callback's own accessor call
                // could log and call back again.
                if (fired) {
                    return;
                }
                fired = true;
                inner = c.callbackCloses ? accessor.closeBusHardware(SIM_BUS)
                                         : accessor.openBusHardwareWithProtocol(SIM_BUS, options({}));
            };
            // The accessor passes the callback on to the plug-in; the assertion after it checks
            // that it arrived.
            accessor.setLoggingCallback(&application, LogModule::KelvoraCanopen);
            ASSERT_EQ(sim.loggingCallback(), &application);
            // The hook logs during the chosen operation, which fires the application's callback
            // while the plug-in call is still running.
            sim.setHook(c.interruptedOperation,
                        [&sim](const kvsim::Call&) { sim.log(LogLevel::Error, "the bus reports something"); });

            const std::string op = c.interruptedOperation;
            if (op == "setBusState") {
                EXPECT_FALSE(accessor.setBusState(SIM_BUS, "OPERATIONAL").hasError());
            } else if (op == "closeBusHardware") {
                EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
            } else if (op == "openBusHardwareWithProtocol") {
                EXPECT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
            } else {
                EXPECT_FALSE(accessor.listAvailableBusHardware().hasError());
            }
            EXPECT_TRUE(fired);
            // Hook and callback are removed before the closing loop, so those closes log nothing
            // and call back nothing.
            sim.setHook(c.interruptedOperation, nullptr);
            accessor.unsetLoggingCallback();

            EXPECT_EQ(accessor.isBusHardwareOpen(SIM_BUS), c.openAfterwards);
            EXPECT_EQ(callCount(sim, "openBusHardwareWithProtocol"), c.pluginOpens);
            EXPECT_EQ(callCount(sim, "closeBusHardware"), c.pluginCloses);
            // The record left behind is sound: closing until refused reaches
            // the plug-in exactly once more when the bus was open.
            int closes = 0;
            // Closes until refused, at most four times. Each success ends a user, and only the
            // last one reaches the plug-in.
            while (!accessor.closeBusHardware(SIM_BUS).hasError()) {
                ASSERT_LT(++closes, 5);
            }
            // For "close during a listing": 2 users minus the callback's close leaves 1, so the
            // bus is still open, and the loop adds exactly one plug-in close.
            EXPECT_EQ(callCount(sim, "closeBusHardware"), c.pluginCloses + (c.openAfterwards ? 1 : 0));
        });
    }
}

TEST(BusHardwareScenario, LoggingLevelAndCallbackReachThePlugIns) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        CallingBack application;
        accessor.setLoggingLevel(LogLevel::Debug);
        EXPECT_EQ(sim.loggingLevel(), LogLevel::Debug);
        // A level the core does not know still reaches the plug-ins as given.
        accessor.setLoggingLevel(static_cast<LogLevel>(9));
        EXPECT_EQ(static_cast<int>(sim.loggingLevel()), 9);
        accessor.setLoggingLevel(LogLevel::Info);

        accessor.setLoggingCallback(&application, LogModule::KelvoraModbus);
        EXPECT_EQ(sim.loggingCallback(), &application);
        EXPECT_EQ(sim.loggingModule(), LogModule::KelvoraModbus);
        // One logging callback at a time: the core's takes it from the plug-ins.
        accessor.setLoggingCallback(&application, LogModule::KelvoraCore);
        EXPECT_EQ(sim.loggingCallback(), nullptr);
        accessor.setLoggingCallback(&application, LogModule::KelvoraEthercat);
        EXPECT_EQ(sim.loggingCallback(), &application);
        accessor.unsetLoggingCallback();
        EXPECT_EQ(sim.loggingCallback(), nullptr);

        // A plug-in that throws while taking them does not break the call,
        // nor leave the accessor locked for other threads.
        sim.setHook("setLoggingLevel", [](const kvsim::Call&) { throw std::runtime_error("level crashed"); });
        EXPECT_NO_THROW(accessor.setLoggingLevel(LogLevel::Warning));
        sim.setHook("setLoggingLevel", nullptr);
        // Runs on another thread and joins; if the earlier throw had left the accessor locked,
        // this call would not return.
        std::thread([&] { accessor.setLoggingLevel(LogLevel::Error); }).join();
        EXPECT_EQ(sim.loggingLevel(), LogLevel::Error);
    });
}

// Two users open the bus, and one close takes away all its devices even though the bus stays open
// for the other user.
TEST(BusHardwareScenario, ClosingTakesAwayTheBusDevicesEvenWhileItStaysOpen) {
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
        ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
        // Two devices on SIM_BUS; only the first one is connected.
        const auto added = accessor.addDevice(DeviceId(SIM_BUS, 1, "drive"));
        ASSERT_FALSE(added.hasError()) << added.getError();
        const auto other = accessor.addDevice(DeviceId(SIM_BUS, 2, "drive"));
        ASSERT_FALSE(other.hasError());
        ASSERT_FALSE(accessor.connectDevice(added.getResult()).hasError());

        EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_TRUE(accessor.isBusHardwareOpen(SIM_BUS));
        for (const auto& handle : {added.getResult(), other.getResult()}) {
            expectError(accessor.getDeviceVendorId(handle), KvcErrorCode::InvalidArgument, "Invalid device handle");
        }
        EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());
        // Only the connected device is disconnected, and both devices are removed: 1 and 2.
        EXPECT_EQ(callCount(sim, "disconnectDevice"), 1u);
        EXPECT_EQ(callCount(sim, "removeDevice"), 2u);
        EXPECT_EQ(sim.knownDevices(), 0u);
        // The bus still has a user, so no close reached the plug-in.
        EXPECT_EQ(callCount(sim, "closeBusHardware"), 0u);
    });
}

TEST(BusHardwareScenario, AClosePassesAThrowingDeviceRemovalAndAnswersItsFailure) {
    // Whatever the plug-in throws while the bus's devices are taken away, the
    // close goes through: devices gone, one user less, and the last close
    // reaches the plug-in; the failure is the answer.
    const struct {
        const char* throwingOperation;
        unsigned users;
    } cases[] = {
        {"disconnectDevice", 1},
        {"removeDevice", 1},
        {"removeDevice", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.throwingOperation) + ", users " + std::to_string(c.users));
        withOneSimPlugin([&c](KelvoraAccessor& accessor, kvsim::Control& sim) {
            for (unsigned i = 0; i < c.users; ++i) {
                ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, options({})).hasError());
            }
            std::vector<DeviceHandle> handles;
            // Three devices, all connected, so a close must disconnect and remove all three.
            for (unsigned number = 1; number <= 3; ++number) {
                const auto added = accessor.addDevice(DeviceId(SIM_BUS, number, "drive"));
                ASSERT_FALSE(added.hasError()) << added.getError();
                ASSERT_FALSE(accessor.connectDevice(added.getResult()).hasError());
                handles.push_back(added.getResult());
            }
            // The scripted exception answers every call of that operation, not just the first one.
            sim.setAnswer(c.throwingOperation, kvsim::Answer::exception("device gone mad"));

            // The close still goes through, and its answer is the exception's message as a
            // GeneralError.
            expectError(accessor.closeBusHardware(SIM_BUS), KvcErrorCode::GeneralError, "device gone mad");
            EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());
            for (const auto& handle : handles) {
                expectError(accessor.getDeviceVendorId(handle), KvcErrorCode::InvalidArgument,
                            "Invalid device handle");
            }
            if (std::string(c.throwingOperation) == "removeDevice") {
                // Removal is tried for each of the three devices even though each one throws.
                EXPECT_EQ(callCount(sim, "removeDevice"), 3u);
            }
            EXPECT_EQ(accessor.isBusHardwareOpen(SIM_BUS), c.users > 1);
            // With 2 users the failed close leaves 1, so the plug-in is not closed; with 1 user
            // the plug-in gets its single close.
            EXPECT_EQ(callCount(sim, "closeBusHardware"), c.users > 1 ? 0u : 1u);
            // One user less: the remaining users close it with as many closes.
            for (unsigned i = 1; i < c.users; ++i) {
                EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
            }
            EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        });
    }
}

TEST(BusHardwareScenario, AnOpenThatACallbackBeatWithOtherOptionsIsClosedAgain) {
    // The application's callback opens the same bus with other options while
    // the plug-in opens it: that open is recorded, so the outer one is
    // refused, and what the plug-in opened for it is closed again.
    withOneSimPlugin([](KelvoraAccessor& accessor, kvsim::Control& sim) {
        const auto outer = options({{"CAN Baud Rate", "500k"}});
        const auto inner = options({{"CAN Baud Rate", "1M"}});
        bool once = true;
        // Runs once, inside the plug-in's first open, and opens SIM_BUS with the inner options
        // before the outer open is recorded.
        sim.setHook("openBusHardwareWithProtocol", [&](const kvsim::Call&) {
            if (once) {
                once = false;
                EXPECT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, inner).hasError());
            }
        });
        // The inner open was recorded first, so the outer open is refused, with inner as the
        // current options.
        expectError(accessor.openBusHardwareWithProtocol(SIM_BUS, outer), KvcErrorCode::GeneralError,
                    "BUS already open with different options. Current options: " + inner.toString() +
                        ", given options: " + outer.toString());
        sim.setHook("openBusHardwareWithProtocol", nullptr);
        // Two plug-in opens, outer and inner, and one close that undoes what the plug-in opened
        // for the refused outer call.
        EXPECT_EQ(callCount(sim, "openBusHardwareWithProtocol"), 2u);
        const auto closes = kvsim::callsOf(sim, "closeBusHardware");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].arguments, std::vector<std::string>{SIM_BUS.toString()});

        // The inner open stands, with its one user.
        EXPECT_TRUE(accessor.isBusHardwareOpen(SIM_BUS));
        EXPECT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
        EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
        // The second close belongs to the inner open's single user, so one accessor close was
        // enough.
        EXPECT_EQ(callCount(sim, "closeBusHardware"), 2u);
    });
}
