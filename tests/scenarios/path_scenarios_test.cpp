// Paths that the system cannot be given as they are spelled: a NUL, which
// the system reads as the end of the path. Every operation that opens a file
// or searches a folder refuses them with the error it gives for a path that
// names nothing, although the file or folder the unchecked path would reach
// exists and would be taken. Names in legacy encodings, whatever their bytes,
// name their files and folders, the library's own folder included.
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
};

// What a bad spelling of `reached` would have reached: the part before the
// NUL.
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

namespace {

// Names of legacy encodings, as C++ callers hand them over (files copied from
// Windows or unpacked from an old archive keep such bytes). Each holds bytes
// that UTF-8 would give a surrogate (ED A0..BF 80..BF), which no UTF-8 text
// holds, and each is a file name like any other.
const struct LegacyName {
    const char* what;
    const char* bytes;
} LEGACY_NAMES[] = {
    // 懋德
    {"GBK", "\xED\xAE\xB5\xC2"},
    // Документи компанії
    {"code page 1251", "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE8 \xEA\xEE\xEC\xEF\xE0\xED\xB3\xBF"},
    // 機器ｹｰﾌﾞﾙ
    {"code page 932", "\x8B\x40\x8A\xED\xB9\xB0\xCC\xDE\xD9"},
};

} // namespace

TEST(PathScenario, LegacyNamesNameTheirFilesAndFoldersAndTheLibrarysOwnFolder) {
    for (const LegacyName& legacy : LEGACY_NAMES) {
        SCOPED_TRACE(legacy.what);
        const std::string name = legacy.bytes;
        withOpenSimBusIn(name, [&](DeviceWorld& world) {
            const DeviceHandle handle = world.addConnected(1);
            OdLibrary& library = world.accessor.getObjectDictionaryLibrary();
            int number = 0;
            for (const Operation& operation : OPERATIONS) {
                SCOPED_TRACE(operation.name);
                const std::string device = "Dev" + std::to_string(++number);
                const std::string numbered = name + std::to_string(number);
                // A file of the name, or a folder of the name holding one.
                const std::string path = world.scenario.file(operation.takesFolder ? numbered : numbered + ".xml");
                const std::string file = operation.takesFolder ? path + "/" + name + ".xml" : path;
                boost::filesystem::create_directories(boost::filesystem::path(file).parent_path());
                const std::string content = identityDictionaryXml(device, "FW");
                std::ofstream(file) << content;
                kvsim::answerIdentity(world.sim, device, "FW");

                const uint32_t dictionaries = library.getObjectDictionaryCount();
                const size_t uploads = world.sim.uploads().size();
                Transfer transfer;
                const ResultVoid result = operation.call(world, handle, path, path, transfer);
                EXPECT_FALSE(result.hasError()) << result.getError();
                if (result.hasError()) {
                    continue;
                }
                if (library.getObjectDictionaryCount() > dictionaries) {
                    EXPECT_EQ(library.getObjectDictionary(dictionaries).getResult().getXmlFileName().getResult(),
                              file);
                    EXPECT_EQ(world.sim.uploads().size(), uploads);
                } else {
                    const std::vector<kvsim::Upload> made = world.sim.uploads();
                    ASSERT_EQ(made.size(), uploads + 1);
                    for (const std::vector<uint8_t>& image : made.back().images) {
                        EXPECT_EQ(std::string(image.begin(), image.end()), content);
                    }
                }
            }

            // No folder given: the library's own, which has the name.
            const std::string beside = world.scenario.file("beside.xml");
            std::ofstream(beside) << identityDictionaryXml("Beside", "FW");
            kvsim::answerIdentity(world.sim, "Beside", "FW");
            const auto found = world.accessor.autoAssignObjectDictionary(handle, "");
            EXPECT_FALSE(found.hasError()) << found.getError();
            EXPECT_EQ(found.getResult().getXmlFileName().getResult(), beside);
        });
    }
}
