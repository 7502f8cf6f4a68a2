/*
 * Scenario tests on a simulated open bus that check how the accessor binds object dictionaries to
 * devices. Each connected device starts with a dictionary bound to its handle. Explicit assignment
 * stores a separate copy bound to the device. Automatic assignment picks a dictionary that matches
 * the device name and firmware build read over the bus. The helpers write identity XML files into
 * the scenario folder and recognise the library's null dictionary by its error texts. Refusals are
 * checked by comparing the address from getAssignedObjectDictionary before and after, which shows
 * that the device still holds the very same object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <fstream>

#include "device_scenario.hpp"
#include "identity_dictionary.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

std::string writeDictionary(const boost::filesystem::path& path, const std::string& deviceName,
                            const std::string& firmwareBuildId) {
    // Parent folders are created first, so nested paths such as tree/a/deep/fitting.XML can be
    // written. The temporary ofstream is closed at the end of its statement, so the file is
    // complete before its path is returned and loaded.
    boost::filesystem::create_directories(path.parent_path());
    std::ofstream(path.string()) << identityDictionaryXml(deviceName, firmwareBuildId);
    return path.string();
}

using kvsim::answerIdentity;

// The library hands out its own null dictionary, which is not the one this
// binary sees under the same name; it is recognised by how it answers.
bool isNullDictionary(ObjectDictionary& dictionary) {
    // All three texts must match. The initial dictionary of a device carries a valid device
    // handle, so it is not taken for the null dictionary even though it has no file name.
    return dictionary.getDeviceHandle().getError() == "Dictionary is not assigned" &&
           dictionary.getXmlFileName().getError() == "File name not present." &&
           dictionary.getObjectEntry(0x1000).getError() == "Object doesn't exist";
}

std::string fileNameOf(const ObjectDictionary& dictionary) {
    return dictionary.getXmlFileName().getResult();
}

} // namespace

TEST(DictionaryAssignmentScenario, EveryDeviceCarriesABoundDictionaryThatAssignmentReplacesByACopy) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.addConnected(1);

        // A freshly connected device already has a dictionary: it is bound to the device's handle
        // but has no file, so getXmlFileName reports ResourceNotFound.
        const auto initial = accessor.getAssignedObjectDictionary(handle);
        ASSERT_FALSE(initial.hasError());
        ObjectDictionary& empty = initial.getResult();
        EXPECT_EQ(handleValue(empty.getDeviceHandle().getResult()), handleValue(handle));
        EXPECT_EQ(empty.getXmlFileName().getErrorCode(), KvcErrorCode::ResourceNotFound);

        // Something that is not a dictionary of this library is refused and
        // the device keeps what it had.
        const auto refused = accessor.assignObjectDictionary(handle, ResultObjectDictionary::invalidObject);
        // A refused assignment still returns a result, and that result holds the null dictionary
        // rather than the device's dictionary.
        EXPECT_EQ(refused.getErrorCode(), KvcErrorCode::GeneralError);
        EXPECT_TRUE(isNullDictionary(refused.getResult()));
        EXPECT_EQ(&accessor.getAssignedObjectDictionary(handle).getResult(), &empty);

        const std::string path = writeDictionary(world.scenario.file("dictionaries/drive.xml"), "DevA", "FW-1");
        const auto loaded = accessor.getObjectDictionaryLibrary().addObjectDictionaryFromFile(path);
        ASSERT_FALSE(loaded.hasError()) << loaded.getError();
        const auto assigned = accessor.assignObjectDictionary(handle, loaded.getResult());
        ASSERT_FALSE(assigned.hasError()) << assigned.getError();
        ObjectDictionary& copy = assigned.getResult();
        // The device gets its own object. The dictionary loaded into the library stays unbound, so
        // its getDeviceHandle fails, while the copy carries the device's handle and the same file
        // path.
        EXPECT_NE(&copy, &loaded.getResult());
        EXPECT_EQ(fileNameOf(copy), path);
        EXPECT_EQ(handleValue(copy.getDeviceHandle().getResult()), handleValue(handle));
        EXPECT_TRUE(loaded.getResult().getDeviceHandle().hasError());
        EXPECT_EQ(&accessor.getAssignedObjectDictionary(handle).getResult(), &copy);

        // Assigning the device its own dictionary leaves an equal copy.
        const auto again = accessor.assignObjectDictionary(handle, copy);
        ASSERT_FALSE(again.hasError()) << again.getError();
        EXPECT_EQ(fileNameOf(again.getResult()), path);
        EXPECT_EQ(again.getResult().getObjectEntry(0x100A).getResult().getName(), "Manufacturer software version");

        // Values read through the device's dictionary come from the device.
        world.sim.setString(1, OdIndex(0x100A, 0), "FW-1");
        const auto version = again.getResult().readString(OdIndex(0x100A, 0));
        ASSERT_FALSE(version.hasError()) << version.getError();
        EXPECT_EQ(version.getResult(), "FW-1");
    });
}

TEST(DictionaryAssignmentScenario, AssignmentNeedsAValidConnectedDevice) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle unconnected = world.add(1);
        const std::string notConnected = "Device " + world.device(1).toString() + " is not connected";
        // Two failing handles are used. The added but unconnected device gives InvalidState with
        // the "not connected" text, and the made-up handle 0x40000 gives InvalidArgument with
        // "Invalid device handle".
        for (const DeviceHandle handle : {unconnected, handleOf(0x40000)}) {
            const bool stale = handleValue(handle) == 0x40000;
            const KvcErrorCode code = stale ? KvcErrorCode::InvalidArgument : KvcErrorCode::InvalidState;
            const std::string text = stale ? "Invalid device handle" : notConnected;
            for (const auto& result :
                 {accessor.getAssignedObjectDictionary(handle),
                  accessor.assignObjectDictionary(handle, ResultObjectDictionary::invalidObject),
                  accessor.autoAssignObjectDictionary(handle, "")}) {
                expectError(result, code, text);
                EXPECT_TRUE(isNullDictionary(result.getResult()));
            }
        }
        // The device name is never queried, so handle and connection checks come before any
        // identity read for all three calls.
        EXPECT_EQ(callCount(world.sim, "getDeviceName"), 0u);
    });
}

TEST(DictionaryAssignmentScenario, AutomaticAssignmentFindsTheFittingDictionaryInAFolderTree) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.addConnected(1);
        const boost::filesystem::path tree = world.scenario.file("tree");
        writeDictionary(tree / "other.xml", "DevA", "FW-0.9");
        writeDictionary(tree / "b" / "other_device.xml", "DevB", "FW-A-1.0");
        // Only this file matches both name and build. The root file has the right name but the
        // wrong build, and the file under b has the right build but the wrong name. Finding it
        // shows that subfolders are searched and that the upper-case extension is accepted.
        const std::string fitting = writeDictionary(tree / "a" / "deep" / "fitting.XML", "DevA", "FW-A-1.0");
        answerIdentity(world.sim, "DevA", "FW-A-1.0");

        const auto assigned = accessor.autoAssignObjectDictionary(handle, tree.string());
        ASSERT_FALSE(assigned.hasError()) << assigned.getError();
        EXPECT_EQ(fileNameOf(assigned.getResult()), fitting);
        EXPECT_EQ(handleValue(assigned.getResult().getDeviceHandle().getResult()), handleValue(handle));
        EXPECT_EQ(&accessor.getAssignedObjectDictionary(handle).getResult(), &assigned.getResult());

        // The library keeps its own unbound copy; the device has another.
        OdLibrary& library = accessor.getObjectDictionaryLibrary();
        // After the search the library holds exactly one dictionary, so the files that did not
        // match were not kept loaded.
        ASSERT_EQ(library.getObjectDictionaryCount(), 1u);
        EXPECT_NE(&library.getObjectDictionary(0).getResult(), &assigned.getResult());

        // Nothing fits: the library's answer, the device's dictionary kept.
        answerIdentity(world.sim, "DevC", "FW-C");
        // No file in the tree names DevC, so the library's ResourceNotFound is passed on and the
        // previous assignment stays at the same address.
        const auto none = accessor.autoAssignObjectDictionary(handle, tree.string());
        EXPECT_EQ(none.getErrorCode(), KvcErrorCode::ResourceNotFound);
        EXPECT_EQ(&accessor.getAssignedObjectDictionary(handle).getResult(), &assigned.getResult());

        // Without a folder the library's own is searched.
        const std::string beside = writeDictionary(world.scenario.file("beside.xml"), "DevC", "FW-C");
        // An empty folder argument makes the search find beside.xml, which was written at the
        // scenario's root, outside the tree.
        const auto found = accessor.autoAssignObjectDictionary(handle, "");
        ASSERT_FALSE(found.hasError()) << found.getError();
        EXPECT_EQ(fileNameOf(found.getResult()), beside);
    });
}

TEST(DictionaryAssignmentScenario, AutomaticAssignmentNeedsTheDevicesNameAndFirmwareBuild) {
    struct Case {
        const char* name;
        kvsim::Answer nameAnswer;
        kvsim::Answer buildAnswer;
        const char* text;
        unsigned exCode;
    };
    // For each identity field there are two failing answers, an empty string and an error. The
    // expected extended code is the simulator's own code (0x06020000 or 5) passed through, or 0
    // for an empty answer.
    kvsim::Answer named;
    named.string = "DevA";
    kvsim::Answer built;
    built.string = "FW-A-1.0";
    const std::vector<Case> cases = {
        {"empty name", kvsim::Answer(), built, "Device name not available.", 0},
        {"unreadable name", kvsim::Answer::error(KvcErrorCode::ProtocolError, "abort", 0x06020000), built,
         "Device name not available.", 0x06020000},
        {"empty build", named, kvsim::Answer(), "Device firmware build ID not available.", 0},
        {"unreadable build", named, kvsim::Answer::error(KvcErrorCode::Timeout, "late", 5),
         "Device firmware build ID not available.", 5},
    };
    withOpenSimBus([&](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        ObjectDictionary& before = world.accessor.getAssignedObjectDictionary(handle).getResult();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            world.sim.setAnswer("getDeviceName", c.nameAnswer);
            world.sim.setAnswer("getDeviceFirmwareBuildId", c.buildAnswer);
            // Every case must fail with ResourceUnavailable and the field-specific text, and
            // return the null dictionary.
            const auto refused = world.accessor.autoAssignObjectDictionary(handle, world.scenario.file(""));
            expectError(refused, KvcErrorCode::ResourceUnavailable, c.text, c.exCode);
            EXPECT_TRUE(isNullDictionary(refused.getResult()));
        }
        // After all four refusals the device still holds the dictionary it had before the loop.
        EXPECT_EQ(&world.accessor.getAssignedObjectDictionary(handle).getResult(), &before);
    });
}

// The search logs at trace level; a logging callback on the searching thread
// may use the library, whose list lock must then not be held.
TEST(DictionaryAssignmentScenario, ALoggingCallbackMayUseTheLibraryDuringAnAutomaticAssignment) {
    // The callback reads the library's dictionary count from inside each trace record logged
    // during the search. The 30-second limit given to withOpenSimBus turns a hang into a failure.
    struct CountingDictionaries : KvcLoggingCallback {
        OdLibrary* library = nullptr;
        std::atomic<unsigned> seen{0};
        void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                      size_t) override {
            seen = library->getObjectDictionaryCount();
        }
    };
    withOpenSimBus(
        [](DeviceWorld& world) {
            KelvoraAccessor& accessor = world.accessor;
            OdLibrary& library = accessor.getObjectDictionaryLibrary();
            const DeviceHandle handle = world.addConnected(1);
            const std::string path = writeDictionary(world.scenario.file("drive.xml"), "DevA", "FW-1");
            // The file is loaded before the search so that the first automatic assignment can find
            // it among the dictionaries already loaded.
            ASSERT_FALSE(library.addObjectDictionaryFromFile(path).hasError());
            CountingDictionaries callback;
            callback.library = &library;
            accessor.setLoggingLevel(LogLevel::Trace);
            accessor.setLoggingCallback(&callback, LogModule::KelvoraCore);

            // Found among the loaded ones, and not found there.
            answerIdentity(world.sim, "DevA", "FW-1");
            const auto assigned = accessor.autoAssignObjectDictionary(handle, world.scenario.file(""));
            EXPECT_FALSE(assigned.hasError()) << assigned.getError();
            answerIdentity(world.sim, "DevB", "FW-2");
            EXPECT_TRUE(accessor.autoAssignObjectDictionary(handle, world.scenario.file("")).hasError());
            accessor.unsetLoggingCallback();
            // seen starts at 0, so a value of 1 shows that the callback ran and could read the
            // count. It also shows that the failed DevB search left the library with one
            // dictionary.
            EXPECT_EQ(callback.seen, 1u);
        },
        std::chrono::seconds(30));
}
