// Paths that the system cannot be given as they are spelled: a NUL, which
// the system reads as the end of the path, and a surrogate in UTF-8-style
// bytes (the form in which the Java binding hands over an unpaired one).
// Every operation that opens a file or searches a folder refuses them with
// the error it gives for a path that names nothing, although the file or
// folder the unchecked path would reach exists and would be taken.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <functional>

#include "device_scenario.hpp"
#include "identity_dictionary.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

// How a bad path is spelled, given the name of what it would reach.
struct Spelling {
    const char* what;
    std::string (*given)(const std::string& reached);
};

const Spelling SPELLINGS[] = {
    {"NUL before a tail", [](const std::string& reached) { return reached + std::string("\0.not-this", 10); }},
    {"NUL before a way out", [](const std::string& reached) { return reached + std::string("\0/../../../etc/passwd", 21); }},
    // On POSIX the system takes these bytes as they are; on Windows they
    // would be read as ANSI text. Either way, not the name the Java string
    // held.
    {"encoded surrogate", [](const std::string& reached) { return reached + "\xED\xA0\x80"; }},
};

// What a bad spelling of `reached` would have reached: for a surrogate, the
// very bytes, for a NUL, the part before it.
std::string reachedBy(const std::string& given) {
    return given.substr(0, given.find('\0'));
}

class Transfer : public KvcDataTransferCallback {
public:
    std::vector<std::pair<int, int>> calls;
    ResultVoid callback(DataTransferInfo info, int data) override {
        calls.emplace_back(static_cast<int>(info), data);
        return ResultVoid();
    }
};

struct Operation {
    const char* name;
    // A folder (the dictionary search) or a file.
    bool takesFolder;
    // Calls the operation with the bad path and a good one for any other.
    // The error is what counts: each result is kept as a ResultVoid.
    std::function<ResultVoid(DeviceWorld&, DeviceHandle, const std::string& bad, const std::string& good, Transfer&)>
        call;
    KvcErrorCode code;
    std::function<std::string(const std::string& bad)> text;
    // The library's own callback calls made before the bad path is refused.
    std::vector<std::pair<int, int>> callbackCalls;
};

std::string openingFailed(const std::string& path) {
    return "Error while opening file " + path;
}

const Operation OPERATIONS[] = {
    {"addObjectDictionaryFromFile", false,
     [](DeviceWorld& w, DeviceHandle, const std::string& bad, const std::string&, Transfer&) -> ResultVoid {
         return ResultVoid(static_cast<const Result&>(w.accessor.getObjectDictionaryLibrary().addObjectDictionaryFromFile(bad)));
     },
     KvcErrorCode::InvalidArgument, [](const std::string&) { return std::string("The specified path is invalid."); },
     {}},
    {"autoAssignObjectDictionary", true,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string&, Transfer&) -> ResultVoid {
         return ResultVoid(static_cast<const Result&>(w.accessor.autoAssignObjectDictionary(h, bad)));
     },
     KvcErrorCode::ResourceNotFound, [](const std::string&) { return std::string("No files found."); }, {}},
    {"uploadFirmwareFromFile", false,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string&, Transfer& t) -> ResultVoid {
         return w.accessor.uploadFirmwareFromFile(h, bad, &t);
     },
     KvcErrorCode::ResourceUnavailable, openingFailed, {{0, 0}}},
    {"uploadBootloaderFromFile", false,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string&, Transfer& t) -> ResultVoid {
         return w.accessor.uploadBootloaderFromFile(h, bad, &t);
     },
     KvcErrorCode::ResourceUnavailable, openingFailed, {{0, 1}}},
    {"uploadOvrixFromFile", false,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string&, Transfer& t) -> ResultVoid {
         return w.accessor.uploadOvrixFromFile(h, bad, &t);
     },
     KvcErrorCode::ResourceUnavailable, openingFailed, {{0, 0}}},
    {"uploadBootloaderFirmwareFromFile, firmware", false,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string& good, Transfer& t) -> ResultVoid {
         return w.accessor.uploadBootloaderFirmwareFromFile(h, good, bad, &t);
     },
     KvcErrorCode::ResourceUnavailable, openingFailed, {{0, 0}}},
    {"uploadBootloaderFirmwareFromFile, bootloader", false,
     [](DeviceWorld& w, DeviceHandle h, const std::string& bad, const std::string& good, Transfer& t) -> ResultVoid {
         return w.accessor.uploadBootloaderFirmwareFromFile(h, bad, good, &t);
     },
     KvcErrorCode::ResourceUnavailable, openingFailed, {{0, 0}, {0, 1}}},
};

} // namespace

TEST(PathScenario, PathsThatWouldReachAnotherFileAreRefusedByEveryOperation) {
    withOpenSimBus([](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        const std::string good = world.scenario.file("good.bin");
        std::ofstream(good) << "good";
        int number = 0;
        for (const Operation& operation : OPERATIONS) {
            for (const Spelling& spelling : SPELLINGS) {
                SCOPED_TRACE(std::string(operation.name) + ", " + spelling.what);
                // What the path would reach exists, and fits the device.
                const std::string device = "Dev" + std::to_string(++number);
                const std::string bad = spelling.given(world.scenario.file("other" + std::to_string(number)));
                const boost::filesystem::path reached = reachedBy(bad);
                const boost::filesystem::path file = operation.takesFolder ? reached / "fit.xml" : reached;
                boost::filesystem::create_directories(file.parent_path());
                std::ofstream(file.string()) << identityDictionaryXml(device, "FW");
                ASSERT_TRUE(boost::filesystem::is_regular_file(file));
                kvsim::answerIdentity(world.sim, device, "FW");

                const uint32_t dictionaries = world.accessor.getObjectDictionaryLibrary().getObjectDictionaryCount();
                Transfer transfer;
                const ResultVoid result = operation.call(world, handle, bad, good, transfer);
                expectError(result, operation.code, operation.text(bad));
                EXPECT_EQ(transfer.calls, operation.callbackCalls);
                EXPECT_EQ(world.accessor.getObjectDictionaryLibrary().getObjectDictionaryCount(), dictionaries);
                EXPECT_TRUE(world.sim.uploads().empty());
            }
        }
    });
}
