/*
 * Tests how plug-ins are found, loaded, rejected, listed, chosen and kept alive. Each test copies
 * a prebuilt simulated plug-in into a TempFolder under a name the file filter accepts or rejects,
 * loads the folder through PluginManagement or PluginLoader, and then scripts each loaded copy
 * through the kvsim::Control found by its path. CoreLogCapture records the core log so that each
 * rejection reason can be checked by its exact text. Because a folder's plug-ins come back in the
 * order the directory yields them, the listing tests first read that order back and then compare
 * everything against it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/open_bus_hardware_reference.hpp"
#include "core/plugin.hpp"
#include "core/plugin_directory_walker.hpp"
#include "core/plugin_loader.hpp"
#include "core/plugin_management.hpp"
#include "capture_logger.hpp"
#include "core_log_capture.hpp"
#include "sim_plugin/sim_plugin_access.hpp"
#include "temp_folder.hpp"
#include "vtable_slot.hpp"

using namespace kvc;
using kvtest::CoreLogCapture;
using kvtest::TempFolder;

namespace {

// The bus hardware each copy lists carries the copy's file name, so the
// listing shows the order in which the folder yielded the plug-ins.
BusHardwareId busOf(const std::string& fileName) {
    // The fourth argument repeats the file name, and fileNamesInListingOrder reads the hardware
    // specifier back.
    return BusHardwareId("SIM", "CANopen", fileName, fileName);
}

// Throws when no copy is loaded at that path, because every later step needs its control. The copy
// is then scripted to list exactly one bus hardware, named after fileName, and the control is
// returned for further scripting.
kvsim::Control& scriptCopy(const std::string& path, const std::string& fileName) {
    kvsim::Control* control = kvsim::controlOf(path);
    if (control == nullptr) {
        throw std::runtime_error(path + " is not loaded");
    }
    kvsim::Answer listing;
    listing.busHardwareIds = {busOf(fileName)};
    control->setAnswer("listAvailableBusHardware", listing);
    return *control;
}

std::vector<std::string> fileNamesInListingOrder(PluginManagement& management) {
    std::vector<std::string> names;
    // Each id's specifier is the file name that scriptCopy planted, so the vector shows the
    // plug-ins in the order getBusHardwareIds visited them.
    for (const auto& id : management.getBusHardwareIds()) {
        names.push_back(id.getHardwareSpecifier());
    }
    return names;
}

} // namespace

// "libkelvoram_" and a literal ".so" must both occur somewhere in the whole path: an empty middle
// still passes, a missing "lib" prefix, ".dll" or "Xso" fails, and a matching folder name keeps
// even a text file inside it.
TEST(PluginFileFilter, SearchesThePatternAnywhereInTheFullPath) {
    const struct {
        const char* path;
        bool kept;
    } cases[] = {
        {"/opt/lib/libkelvoram_canopen.so", true},
        {"/opt/lib/libkelvoram_canopen.so.1", true},
        {"/opt/lib/libkelvoram_.so", true},
        {"/opt/lib/kelvoram_canopen.so", false},
        {"/opt/lib/libkelvoram_canopen.dll", false},
        {"/opt/lib/libkelvora_java.so", false},
        {"/opt/libkelvoram_x.so.d/readme.txt", true},
        {"/opt/lib/libkelvoram_canopenXso", false},
    };
    std::vector<boost::filesystem::path> paths;
    std::vector<boost::filesystem::path> expected;
    for (const auto& c : cases) {
        paths.emplace_back(c.path);
        if (c.kept) {
            expected.emplace_back(c.path);
        }
    }
    // The filter works in place and must keep the surviving paths in their original order, because
    // the vectors are compared element by element.
    DllDirectoryWalker::removeAllNonDllFiles(paths);
    EXPECT_EQ(paths, expected);
}

TEST(PluginInterface, SlotOrderIsTheOnePlugInsAreBuiltAgainst) {
    // Pins the slot that vtableSlot reports for a sample of virtual members. Declaring, removing
    // or reordering a virtual in these interfaces moves the later slots and fails these
    // expectations.
    auto slot = [](auto member) { return kvtest::vtableSlot(member); };
    EXPECT_EQ(slot(&IPluginMeta::getProtocolName), 0);
    EXPECT_EQ(slot(&IPluginMeta::getPatchVersion), 4);
    EXPECT_EQ(slot(&IPluginMeta::unsetLoggingCallback), 7);
    const std::pair<int, int> api[] = {
        {slot(&IPluginApi::listAvailableBusHardware), 0}, {slot(&IPluginApi::closeBusHardware), 2},
        {slot(&IPluginApi::addDevice), 4},                {slot(&IPluginApi::connectDevice), 7},
        {slot(&IPluginApi::getConnectionState), 10},      {slot(&IPluginApi::getDeviceVendorId), 12},
        {slot(&IPluginApi::getDeviceName), 14},           {slot(&IPluginApi::getDeviceUid), 19},
        {slot(&IPluginApi::getDeviceState), 22},          {slot(&IPluginApi::scanDevices), 24},
        {slot(&IPluginApi::getSamplerInterface), 25},     {slot(&IPluginApi::sendBootloaderCmd), 28},
    };
    for (const auto& [actual, wanted] : api) {
        EXPECT_EQ(actual, wanted);
    }
    EXPECT_EQ(slot(&IPluginOd::readNumber), 0);
    EXPECT_EQ(slot(&IPluginOd::writeNumber), 3);
    EXPECT_EQ(slot(&IPluginOd::readNumberArray), 5);
    EXPECT_EQ(slot(&IPluginOd::uploadBootloaderFirmware), 8);
    EXPECT_EQ(slot(&IPluginOd::uploadOvrix), 9);
}

// One good copy sits among copies built with other header versions, a copy lacking the od part, a
// copy whose name misses the pattern, a directory and a text file that both match the pattern.
// Only the good copy may count.
TEST(PluginManagement, LoadsGoodPlugInsAndSkipsEveryKindOfBadOne) {
    TempFolder folder;
    folder.copy(kvsim::PLUGIN, "libkelvoram_good.so");
    folder.copy(kvsim::PLUGIN_HEADER_V1, "libkelvoram_v1.so");
    folder.copy(kvsim::PLUGIN_HEADER_V3, "libkelvoram_v3.so");
    folder.copy(kvsim::PLUGIN_WITHOUT_OD, "libkelvoram_nood.so");
    folder.copy(kvsim::PLUGIN, "kelvoram_unmatched.so");
    boost::filesystem::create_directory(folder.path() / "libkelvoram_folder.so");
    std::ofstream(folder.file("libkelvoram_text.so")) << "not a library\n";

    CoreLogCapture log;
    PluginManagement management;
    // The return value counts only the plug-ins that were loaded and kept.
    EXPECT_EQ(management.loadDllsFromFolder(folder.path()), 1u);

    EXPECT_TRUE(kvsim::isLoaded(folder.file("libkelvoram_good.so")));
    // Rejected libraries are unloaded at once; unmatched names never loaded.
    for (const char* name : {"libkelvoram_v1.so", "libkelvoram_v3.so", "libkelvoram_nood.so", "kelvoram_unmatched.so"}) {
        EXPECT_FALSE(kvsim::isLoaded(folder.file(name))) << name;
    }

    const std::string dir = folder.path().string();
    EXPECT_TRUE(log.has("Loading plugin failed, Path: " + dir + ", DLL: libkelvoram_v1.so, Reason: Wrong module header version"));
    EXPECT_TRUE(log.has("Loading plugin failed, Path: " + dir + ", DLL: libkelvoram_v3.so, Reason: Wrong module header version"));
    // The reason joins folder and file with a backslash, and the expected text has to match that
    // exactly.
    EXPECT_TRUE(log.has("Reason: Module " + dir + "\\libkelvoram_nood.so od could not be loaded."));
    EXPECT_TRUE(log.has("Reason: Module " + dir + "\\libkelvoram_folder.so management could not be loaded."));
    EXPECT_TRUE(log.has("Reason: Module " + dir + "\\libkelvoram_text.so management could not be loaded."));
    // The loader's own failure line, logged in addition to the per-file reasons.
    EXPECT_TRUE(log.has("Error loading Plugin: "));
    EXPECT_FALSE(log.has("kelvoram_unmatched"));
    EXPECT_TRUE(log.has("loaded library successful: Plugin [path: " + dir +
                        ", name: libkelvoram_good.so, Version: 1.2.3, hardware: Simulated bus hardware, protocol: CANopen]"));
    // Only the good plug-in is queried, and the simulated copy lists one bus hardware by default.
    EXPECT_EQ(management.getBusHardwareIds().size(), 1u);
}

// A missing path, a plain file and an empty string are each refused with a logged message, and
// each is afterwards reported as denied.
TEST(PluginManagement, RefusesFoldersThatAreNotDirectoriesAndSecondLoads) {
    TempFolder folder;
    std::ofstream(folder.file("plain_file")) << "x";
    CoreLogCapture log;
    PluginManagement management;
    for (const std::string& bad : {folder.file("missing"), folder.file("plain_file"), std::string()}) {
        EXPECT_EQ(management.loadDllsFromFolder(bad), 0u) << bad;
        EXPECT_TRUE(log.has("Given directory '" + bad + "' is not a valid path")) << bad;
        // denyLoadingDllFromPath answers true for any path that is not a usable directory.
        EXPECT_TRUE(management.denyLoadingDllFromPath(bad));
    }
    // An empty folder loads nothing and may be tried again.
    EXPECT_EQ(management.loadDllsFromFolder(folder.path()), 0u);
    EXPECT_FALSE(management.denyLoadingDllFromPath(folder.path()));
    folder.copy(kvsim::PLUGIN, "libkelvoram_late.so");
    EXPECT_EQ(management.loadDllsFromFolder(folder.path()), 1u);

    // Once plug-ins are listed the folder is never read again.
    folder.copy(kvsim::PLUGIN, "libkelvoram_later.so");
    // Once a plug-in is held the same folder is denied, even though it now holds a new file. A
    // second load then logs the internal-list message, loads nothing and leaves the new copy
    // unloaded.
    EXPECT_TRUE(management.denyLoadingDllFromPath(folder.path()));
    EXPECT_EQ(management.loadDllsFromFolder(folder.path()), 0u);
    EXPECT_TRUE(log.has("Internal list of plugins should be empty at this point!"));
    EXPECT_FALSE(kvsim::isLoaded(folder.file("libkelvoram_later.so")));
    // The listing still holds only the plug-in from the earlier successful load.
    EXPECT_EQ(management.getBusHardwareIds().size(), 1u);
}

// The filter tests the full path, so "protocol.so" counts because its folder's name matches the
// pattern.
TEST(PluginManagement, FolderWhosePathMatchesLoadsEveryLibraryInIt) {
    TempFolder base;
    const auto folder = base.path() / "libkelvoram_plugins.so.d";
    boost::filesystem::create_directory(folder);
    boost::filesystem::copy_file(kvsim::PLUGIN, folder / "protocol.so");
    PluginManagement management;
    // Loads from the inner folder itself, not from the TempFolder's base.
    EXPECT_EQ(management.loadDllsFromFolder(folder), 1u);
}

// Three identical copies are loaded; the middle one, in listing order, is then made to fail its
// listing.
TEST(PluginManagement, ListingConcatenatesInPlugInOrderAndSkipsAFailingPlugIn) {
    TempFolder folder;
    const char* names[] = {"libkelvoram_a.so", "libkelvoram_b.so", "libkelvoram_c.so"};
    for (const char* name : names) {
        folder.copy(kvsim::PLUGIN, name);
    }
    PluginManagement management;
    // ASSERT stops the test here, because scriptCopy throws for any copy that is not loaded.
    ASSERT_EQ(management.loadDllsFromFolder(folder.path()), 3u);
    for (const char* name : names) {
        scriptCopy(folder.file(name), name);
    }
    // The test does not fix the directory's order, so it reads the listing order first and uses it
    // as the reference.
    const auto order = fileNamesInListingOrder(management);
    ASSERT_EQ(order.size(), 3u);

    // The middle plug-in fails; the others are listed, in the same order.
    kvsim::controlOf(folder.file(order[1]))
        ->setAnswer("listAvailableBusHardware",
                    kvsim::Answer::error(KvcErrorCode::BusUnavailable, "driver missing"));
    CoreLogCapture log;
    // The failing plug-in's ids are left out, and the others keep their relative order.
    EXPECT_EQ(fileNamesInListingOrder(management), (std::vector<std::string>{order[0], order[2]}));
    // The log names the failing plug-in by its file name and quotes the error text from its
    // answer.
    EXPECT_TRUE(log.has("Unable to get Bus Hardware Ids from: " + order[1] + ", error is driver missing"));
}

// Two copies with overlapping protocol names show that getPluginById matches by substring and
// takes the first match in plug-in order.
TEST(PluginManagement, TheFirstPlugInWhoseProtocolNameContainsTheProtocolServes) {
    TempFolder folder;
    for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so"}) {
        folder.copy(kvsim::PLUGIN, name);
    }
    PluginManagement management;
    ASSERT_EQ(management.loadDllsFromFolder(folder.path()), 2u);
    for (const char* name : {"libkelvoram_a.so", "libkelvoram_b.so"}) {
        scriptCopy(folder.file(name), name);
    }
    const auto order = fileNamesInListingOrder(management);
    // Full paths, because controlOf and exportedObject take a path rather than a bare name.
    const std::string first = folder.file(order[0]);
    const std::string second = folder.file(order[1]);
    kvsim::controlOf(first)->setProtocolName("CANopen Modbus RTU");
    kvsim::controlOf(second)->setProtocolName("Modbus TCP, CANopen");

    auto servedBy = [&](const std::string& protocol) -> std::string {
        // Only the protocol of the id is varied; the other fields are fixed placeholders.
        const auto plugin = management.getPluginById(BusHardwareId("SIM", protocol, "x", "x"));
        if (!plugin) {
            return "none";
        }
        // The tuple's second element is the meta pointer, and its address identifies which
        // library's exported object serves the id.
        const void* meta = std::get<1>(*plugin).get();
        return meta == kvsim::exportedObject(first, "pluginMeta")    ? "first"
               : meta == kvsim::exportedObject(second, "pluginMeta") ? "second"
                                                                     : "unknown";
    };
    EXPECT_EQ(servedBy("CANopen"), "first");
    EXPECT_EQ(servedBy("Modbus TCP"), "second");
    // "RTU" occurs only in the first copy's name.
    EXPECT_EQ(servedBy("RTU"), "first");
    // An empty protocol occurs in every name, so the first plug-in in order wins.
    EXPECT_EQ(servedBy(""), "first");

    // A plug-in whose name query fails serves nothing, not even "".
    kvsim::controlOf(first)->setAnswer("getProtocolName", kvsim::Answer::error(KvcErrorCode::GeneralError, "x"));
    // The first copy is now skipped even for "", so the second copy wins every query it can match.
    EXPECT_EQ(servedBy(""), "second");
    EXPECT_EQ(servedBy("CANopen"), "second");

    CoreLogCapture log;
    // No name contains "EtherCAT": the lookup answers empty and logs the id's full toString.
    EXPECT_EQ(servedBy("EtherCAT"), "none");
    EXPECT_TRUE(log.has("Plugin not found for " + BusHardwareId("SIM", "EtherCAT", "x", "x").toString()));
}

// Level, callback and module set on PluginManagement must reach every loaded plug-in, and
// unsetting must clear the callback in each.
TEST(PluginManagement, HandsLoggingLevelAndCallbackToEveryPlugIn) {
    TempFolder folder;
    folder.copy(kvsim::PLUGIN, "libkelvoram_a.so");
    folder.copy(kvsim::PLUGIN, "libkelvoram_b.so");
    PluginManagement management;
    {
        CoreLogCapture log; // sets the core level to Trace
        // Loading gives each plug-in the core's level at that moment and logs this for each copy
        // by name.
        ASSERT_EQ(management.loadDllsFromFolder(folder.path()), 2u);
        EXPECT_TRUE(log.has("Setting default logging level \"Trace\" to plugin \"libkelvoram_a.so\"."));
    }
    std::vector<kvsim::Control*> controls{kvsim::controlOf(folder.file("libkelvoram_a.so")),
                                          kvsim::controlOf(folder.file("libkelvoram_b.so"))};
    for (auto* control : controls) {
        EXPECT_EQ(control->loggingLevel(), LogLevel::Trace);
    }

    // A callback that does nothing: only its address is compared.
    struct : KvcLoggingCallback {
        void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                      size_t) override {}
    } callback;
    management.setLoggingLevel(LogLevel::Error);
    // The module travels with the callback, so both are checked in each plug-in.
    management.setLoggingCallback(&callback, LogModule::KelvoraEthercat);
    for (auto* control : controls) {
        EXPECT_EQ(control->loggingLevel(), LogLevel::Error);
        EXPECT_EQ(control->loggingCallback(), &callback);
        EXPECT_EQ(control->loggingModule(), LogModule::KelvoraEthercat);
    }
    // After unsetting, no plug-in holds a callback, whatever module it held before.
    management.unsetLoggingCallback();
    for (auto* control : controls) {
        EXPECT_EQ(control->loggingCallback(), nullptr);
    }
}

// The library stays loaded while any shared pointer into it survives, through copying, moving and
// reassigning the record that holds them.
TEST(PluginLoader, TheLibraryStaysLoadedWhileAnyPointerIntoItLives) {
    TempFolder folder;
    const std::string path = folder.copy(kvsim::PLUGIN, "libkelvoram_life.so");
    std::shared_ptr<IPluginMeta> meta;
    std::shared_ptr<IPluginApi> api;
    std::shared_ptr<IPluginOd> od;
    // The loader is built with the current header version, so the simulated copy passes the header
    // check.
    PluginLoader loader(kvlog::Logger::getLogger("kelvora_core"), PLUGIN_HEADER_VERSION);
    // loadPlugin hands the plug-in's three parts back through the out-parameters.
    loader.loadPlugin(folder.path(), "libkelvoram_life.so", meta, api, od);
    ASSERT_TRUE(meta && api && od);
    EXPECT_EQ(meta->headerVersion, PLUGIN_HEADER_VERSION);

    // The record takes its own copies of the three pointers.
    auto reference = std::make_unique<OpenBusHardwareReference>(BusHardwareId("SIM", "CANopen", "a", "a"),
                                                                BusHardwareOptions(), api, meta, od);
    meta.reset();
    api.reset();
    od.reset();
    // Only the record's copies remain, yet they keep the library loaded.
    EXPECT_TRUE(kvsim::isLoaded(path));
    // The record's own copies are the last ones.
    EXPECT_EQ(reference->getPluginMeta()->getMajorVersion(), 1u);
    // Moving carries the pointers over, so destroying the moved-from record must not unload the
    // library.
    OpenBusHardwareReference moved(std::move(*reference));
    reference.reset();
    EXPECT_TRUE(kvsim::isLoaded(path));
    // Assigning a record with null pointers drops the last copies, and the library is unloaded at
    // that point.
    moved = OpenBusHardwareReference(BusHardwareId(), BusHardwareOptions(), nullptr, nullptr, nullptr);
    EXPECT_FALSE(kvsim::isLoaded(path));
}

// The system's text of a failed load may name only what it missed, a
// library the plug-in imports: the line logged at the default level names
// the plug-in's own file as well.
TEST(PluginLoader, AFailedLoadNamesThePlugInFileAtTheDefaultLevel) {
    // A built library is copied in; a null entry means a text file is written instead.
    const struct {
        const char* built; // null: a file that is no library
        const char* name;
    } cases[] = {
        {kvsim::PLUGIN_WITH_DEPENDENCY, "libkelvoram_dependency_missing.so"},
        {kvsim::PLUGIN_WITHOUT_OD, "libkelvoram_nood.so"},
        {nullptr, "libkelvoram_text.so"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.built != nullptr) {
            folder.copy(c.built, c.name);
        } else {
            std::ofstream(folder.file(c.name)) << "not a library\n";
        }
        kvtest::CaptureLogger capture;
        // At info level, a line that appears must have been logged at info or above.
        capture.logger->set_level(spdlog::level::info);
        std::shared_ptr<IPluginMeta> meta;
        std::shared_ptr<IPluginApi> api;
        std::shared_ptr<IPluginOd> od;
        PluginLoader loader(capture.logger, PLUGIN_HEADER_VERSION);
        // Every kind of failure surfaces as std::invalid_argument, after the line has been logged.
        EXPECT_THROW(loader.loadPlugin(folder.path(), c.name, meta, api, od), std::invalid_argument);
        const std::string logged = capture.text();
        // rfind with position 0 checks that the captured text begins with this prefix.
        EXPECT_EQ(logged.rfind("Error loading Plugin: ", 0), 0u) << logged;
        // The plug-in's full path must appear, even when the system's text names only a missing
        // dependency.
        EXPECT_NE(logged.find(folder.file(c.name)), std::string::npos) << logged;
    }
}

// toString reads version, hardware name and protocol from the loaded plug-in on each call, so
// scripting the control changes the next description.
TEST(Plugin, DescribesItselfOnceLoaded) {
    TempFolder folder;
    folder.copy(kvsim::PLUGIN, "libkelvoram_named.so");
    Plugin plugin(folder.path().string(), "libkelvoram_named.so");
    // Before load there is nothing to ask, and the description says so.
    EXPECT_EQ(plugin.toString(), "Plugin [not loaded]");
    ASSERT_TRUE(plugin.load());
    auto* control = kvsim::controlOf(folder.file("libkelvoram_named.so"));
    // Set after loading, which still shows in the next description, because toString queries the
    // plug-in live.
    control->setVersion(4, 0, 17);
    control->setHardwareName("CAN adapter");
    control->setProtocolName("CANopen");
    EXPECT_EQ(plugin.toString(), "Plugin [path: " + folder.path().string() +
                                     ", name: libkelvoram_named.so, Version: 4.0.17, hardware: CAN adapter, "
                                     "protocol: CANopen]");
    // A failing name query shows as an empty name.
    control->setAnswer("getHardwareName", kvsim::Answer::error(KvcErrorCode::GeneralError, "no name"));
    EXPECT_NE(plugin.toString().find("hardware: , protocol"), std::string::npos);

    // A file that does not exist fails to load and keeps the "not loaded" description.
    Plugin missing(folder.path().string(), "libkelvoram_missing.so");
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.toString(), "Plugin [not loaded]");
}
