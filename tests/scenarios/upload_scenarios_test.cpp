/*
 * Checks how the accessor uploads firmware, bootloader and Ovrix images read from files, on an
 * open simulated bus: the order in which files are read, the library's own callback calls that
 * come before the plug-in's progress, and the error text of each failure that ends an upload
 * before it reaches the plug-in. A recording Transfer callback captures every (info, data) pair
 * and can answer with an error, throw, or call back into the accessor. The simulated plug-in's
 * upload journal shows which bytes arrived. Later tests check when handles are validated, that a
 * throwing callback releases the accessor's lock, and that bootloader commands reach the plug-in
 * with their arguments.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Records every call; what it answers or does is up to the test.
class Transfer : public KvcDataTransferCallback {
public:
    // Each pair is the info as an int and the data, in call order, so tests compare the whole
    // sequence directly.
    std::vector<std::pair<int, int>> calls;
    // When unset, every call succeeds; tests set it to return an error, throw, or use the accessor
    // from inside the transfer.
    std::function<ResultVoid(int info, int data)> answer;

    ResultVoid callback(DataTransferInfo info, int data) override {
        calls.emplace_back(static_cast<int>(info), data);
        return answer ? answer(static_cast<int>(info), data) : ResultVoid();
    }
};

// Writes in binary mode so no byte is translated; the stream is a temporary, so the file is closed
// and complete before the path is returned.
std::string writeFile(const Scenario& scenario, const std::string& name, const Bytes& bytes) {
    const std::string path = scenario.file(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The bootloader commands exist only on the extended interface; a plain accessor throws here
// rather than yielding a null reference.
KelvoraAccessorEx& extended(KelvoraAccessor& accessor) {
    auto* ex = dynamic_cast<KelvoraAccessorEx*>(&accessor);
    if (ex == nullptr) {
        throw std::runtime_error("the accessor is no KelvoraAccessorEx");
    }
    return *ex;
}

} // namespace

TEST(UploadScenario, FilesAreReadInOrderAfterTheLibrarysOwnCallbackCall) {
    struct Case {
        const char* operation;
        std::function<ResultVoid(KelvoraAccessor&, DeviceHandle, const std::string& first, const std::string& second,
                                 KvcDataTransferCallback*)>
            upload;
        // The callback's data of the library's own calls, in order.
        std::vector<int> callbackData;
        // Which file (0 the first path, 1 the second) each image the plug-in
        // gets came from.
        std::vector<int> images;
    };
    // Data 0 marks the library's own call for a firmware or Ovrix read and 1 for a bootloader
    // read; the combined upload makes both, firmware first, although its firmware path is the
    // second argument.
    const std::vector<Case> cases = {
        {"uploadFirmware",
         [](KelvoraAccessor& a, DeviceHandle h, const std::string& f, const std::string&, KvcDataTransferCallback* c) {
             return a.uploadFirmwareFromFile(h, f, c);
         },
         {0},
         {0}},
        {"uploadBootloader",
         [](KelvoraAccessor& a, DeviceHandle h, const std::string& f, const std::string&, KvcDataTransferCallback* c) {
             return a.uploadBootloaderFromFile(h, f, c);
         },
         {1},
         {0}},
        {"uploadOvrix",
         [](KelvoraAccessor& a, DeviceHandle h, const std::string& f, const std::string&, KvcDataTransferCallback* c) {
             return a.uploadOvrixFromFile(h, f, c);
         },
         {0},
         {0}},
        // Bootloader path first, firmware path second: the firmware file is
        // read first, the bootloader image is passed first.
        {"uploadBootloaderFirmware",
         [](KelvoraAccessor& a, DeviceHandle h, const std::string& b, const std::string& f,
            KvcDataTransferCallback* c) { return a.uploadBootloaderFirmwareFromFile(h, b, f, c); },
         {0, 1},
         {0, 1}},
    };
    withOpenSimBus([&](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        // A NUL, CR LF, 0x1A and 0xFF are bytes that a text-mode or C-string read would alter or
        // cut short, so equal images show the file was read raw.
        const Bytes firstBytes{0x01, 0x00, 0x0d, 0x0a, 0x1a, 0xff};
        const std::string first = writeFile(world.scenario, "first.bin", firstBytes);
        const std::string second = writeFile(world.scenario, "second.bin", {0x22});
        const std::string empty = writeFile(world.scenario, "empty.bin", {});
        // Two steps make the plug-in report progress twice, as 50 and then 100, after the
        // library's own calls.
        world.sim.setTransferSteps(2);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.operation);
            Transfer transfer;
            // The journal keeps earlier cases' uploads, so counting from its size before the call
            // isolates this case's upload.
            const size_t before = world.sim.uploads().size();
            ASSERT_FALSE(c.upload(world.accessor, handle, first, second, &transfer).hasError());
            ASSERT_EQ(world.sim.uploads().size(), before + 1);
            const kvsim::Upload upload = world.sim.uploads().back();
            EXPECT_EQ(upload.operation, c.operation);
            ASSERT_EQ(upload.images.size(), c.images.size());
            for (size_t i = 0; i < c.images.size(); ++i) {
                // Index 0 stands for the first file's six bytes, 1 for the second file's single
                // 0x22.
                EXPECT_EQ(upload.images[i], c.images[i] == 0 ? firstBytes : Bytes{0x22});
            }
            // The library's own calls first (info 0), then the plug-in's
            // progress.
            std::vector<std::pair<int, int>> expected;
            for (const int data : c.callbackData) {
                expected.emplace_back(0, data);
            }
            expected.emplace_back(kvsim::TRANSFER_PROGRESS, 50);
            expected.emplace_back(kvsim::TRANSFER_PROGRESS, 100);
            EXPECT_EQ(transfer.calls, expected);

            // An empty file is uploaded like any other; no callback is fine.
            ASSERT_FALSE(c.upload(world.accessor, handle, empty, empty, nullptr).hasError());
            // The empty upload still carries one image per file the operation reads, each of zero
            // bytes.
            const kvsim::Upload emptyUpload = world.sim.uploads().back();
            ASSERT_EQ(emptyUpload.images.size(), c.images.size());
            for (const Bytes& image : emptyUpload.images) {
                EXPECT_TRUE(image.empty());
            }
        }
    });
}

// A tool that uploads again and again for hours, as the demo's and the
// tests' simulated plug-in serves it: the plug-in keeps its most recent
// uploads only, in order.
TEST(UploadScenario, ThePlugInKeepsOnlyItsMostRecentUploads) {
    withOpenSimBus([](DeviceWorld& world) {
        const DeviceHandle handle = world.addConnected(1);
        // Encodes n in two bytes, high byte first: upload 300 becomes {0x01, 0x2C}, so each
        // upload's content differs while fewer than 65536 are made.
        const auto numbered = [](size_t n) { return Bytes{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; };
        const size_t count = kvsim::UPLOADS_KEPT + 20;
        for (size_t n = 0; n < count; ++n) {
            // The same file is rewritten before each upload, so each upload must read the file's
            // contents at the moment of its call.
            const std::string file = writeFile(world.scenario, "numbered.bin", numbered(n));
            ASSERT_FALSE(world.accessor.uploadFirmwareFromFile(handle, file, nullptr).hasError());
        }
        const std::vector<kvsim::Upload> kept = world.sim.uploads();
        ASSERT_EQ(kept.size(), kvsim::UPLOADS_KEPT);
        for (size_t i = 0; i < kept.size(); ++i) {
            // The kept uploads are the last ones, oldest first: with count = UPLOADS_KEPT + 20,
            // kept[0] holds upload 20 and the last holds upload count - 1.
            EXPECT_EQ(kept[i].images, std::vector<Bytes>{numbered(count - kept.size() + i)}) << "kept upload " << i;
        }
    });
}

TEST(UploadScenario, FailuresBeforeTheUploadEndItWithTheirOwnTexts) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.addConnected(1);
        const std::string missing = world.scenario.file("missing.bin");
        const std::string present = writeFile(world.scenario, "present.bin", {1, 2, 3});
        const std::string folder = world.scenario.file("");
        const std::string pipe = world.scenario.file("pipe");
        // The FIFO must really exist for its case to test a path that names something other than a
        // regular file.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

        // Only regular files are read: a pipe would block, a folder reads as
        // nothing.
        for (const std::string& path : {missing, folder, pipe}) {
            // All three get the same opening error with the path as given, so the reason a path is
            // unusable is not told apart.
            SCOPED_TRACE(path);
            expectError(accessor.uploadFirmwareFromFile(handle, path, nullptr), KvcErrorCode::ResourceUnavailable,
                        "Error while opening file " + path);
        }

        // A file that fails while being read is not uploaded in part.
        const auto unreadable = accessor.uploadFirmwareFromFile(handle, "/proc/self/mem", nullptr);
        // This path gets past the opening step and fails while being read, so the text is the
        // reading error for a firmware file.
        expectError(unreadable, KvcErrorCode::ResourceUnavailable,
                    "Error the file could not be read while reading firmware file /proc/self/mem");

        // The callback's own error comes back as it is, before the file is
        // opened (the missing file would have given 605).
        Transfer refusing;
        // The code, the number 7 and the text are all expected back unchanged.
        refusing.answer = [](int, int) { return ResultVoid(KvcErrorCode::OperationAborted, 7, "cancelled"); };
        expectError(accessor.uploadBootloaderFromFile(handle, missing, &refusing), KvcErrorCode::OperationAborted,
                    "cancelled", 7);
        // Only the bootloader read's own call (data 1) is made before the refusal ends the upload.
        EXPECT_EQ(refusing.calls, (std::vector<std::pair<int, int>>{{0, 1}}));

        Transfer throwing;
        throwing.answer = [](int, int) -> ResultVoid { throw std::runtime_error("stop"); };
        // The thrown exception becomes ResourceUnavailable with its what() text inside the
        // message; firmware reads name a firmware file, while Ovrix and bootloader reads say only
        // file.
        expectError(accessor.uploadFirmwareFromFile(handle, present, &throwing), KvcErrorCode::ResourceUnavailable,
                    "Error stop while reading firmware file " + present);
        expectError(accessor.uploadOvrixFromFile(handle, present, &throwing), KvcErrorCode::ResourceUnavailable,
                    "Error stop while reading file " + present);
        // Braces in the exception's text are part of that text, not a place
        // for the path.
        Transfer braces;
        braces.answer = [](int, int) -> ResultVoid { throw std::runtime_error("bad {} value"); };
        expectError(accessor.uploadBootloaderFromFile(handle, present, &braces), KvcErrorCode::ResourceUnavailable,
                    "Error bad {} value while reading file " + present);

        // A missing firmware file ends the combined upload before the
        // bootloader file is considered.
        Transfer counting;
        // The bootloader file is present and the firmware file missing; the single recorded call,
        // data 0, shows the bootloader read never began.
        expectError(accessor.uploadBootloaderFirmwareFromFile(handle, present, missing, &counting),
                    KvcErrorCode::ResourceUnavailable, "Error while opening file " + missing);
        EXPECT_EQ(counting.calls, (std::vector<std::pair<int, int>>{{0, 0}}));

        // None of the failures above reached the plug-in.
        EXPECT_TRUE(world.sim.uploads().empty());
    });
}

TEST(UploadScenario, HandlesAreCheckedAfterReadingExceptForPrograms) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle unconnected = world.add(1);
        const std::string present = writeFile(world.scenario, "present.bin", {1});
        const std::string notConnected = "Device " + world.device(1).toString() + " is not connected";

        Transfer transfer;
        // The invalid handle is reported only after the library's own callback call, as the one
        // recorded call shows.
        expectError(accessor.uploadFirmwareFromFile(handleOf(0x50000), present, &transfer),
                    KvcErrorCode::InvalidArgument, "Invalid device handle");
        EXPECT_EQ(transfer.calls.size(), 1u);
        expectError(accessor.uploadBootloaderFromFile(unconnected, present, &transfer), KvcErrorCode::InvalidState,
                    notConnected);
        // The unconnected device likewise gets its callback call before the state error.
        EXPECT_EQ(transfer.calls.size(), 2u);

        Transfer untouched;
        expectError(accessor.uploadOvrixFromFile(handleOf(0x50000), present, &untouched),
                    KvcErrorCode::InvalidArgument, "Invalid device handle");
        expectError(accessor.uploadOvrixFromFile(unconnected, present, &untouched), KvcErrorCode::InvalidState,
                    notConnected);
        // Ovrix uploads check the handle and the connection first, so neither refusal calls the
        // callback.
        EXPECT_TRUE(untouched.calls.empty());
        EXPECT_TRUE(world.sim.uploads().empty());
    });
}

TEST(UploadScenario, ACallbackThrowingDuringThePlugInsTransferLeavesTheAccessorUsable) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessor& accessor = world.accessor;
        const DeviceHandle handle = world.addConnected(1);
        const std::string present = writeFile(world.scenario, "present.bin", {1, 2});
        world.sim.setTransferSteps(4);
        Transfer throwing;
        // Only progress calls throw, so the library's own info-0 call succeeds and the throw
        // happens inside the plug-in's transfer.
        throwing.answer = [](int info, int) -> ResultVoid {
            if (info == kvsim::TRANSFER_PROGRESS) {
                throw std::runtime_error("application gave up");
            }
            return ResultVoid();
        };
        // The exception is not turned into an error result: it leaves the upload call itself, both
        // for the file upload and for the in-memory Ovrix upload.
        EXPECT_THROW(accessor.uploadFirmwareFromFile(handle, present, &throwing), std::runtime_error);
        EXPECT_THROW(accessor.uploadOvrix(handle, {1}, &throwing), std::runtime_error);

        // The lock was released on the way out: another thread gets in.
        auto other = std::async(std::launch::async, [&] { return accessor.getDeviceIds().getResult().size(); });
        // A lock still held by the call that threw would keep this thread waiting until the
        // timeout.
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(other.get(), 1u);

        // Progress callbacks may call the accessor on the uploading thread.
        Transfer reading;
        world.sim.setNumber(1, OdIndex(0x1F57, 1), 42);
        reading.answer = [&](int, int) {
            EXPECT_EQ(accessor.readNumber(handle, OdIndex(0x1F57, 1)).getResult(), 42);
            return ResultVoid();
        };
        EXPECT_FALSE(accessor.uploadFirmwareFromFile(handle, present, &reading).hasError());
        // One library call plus four progress steps; each read from inside the callback returned
        // the value set on the simulated device.
        EXPECT_EQ(reading.calls.size(), 5u);
    });
}

TEST(UploadScenario, BootloaderCommandsPassTheirArgumentsThrough) {
    withOpenSimBus([](DeviceWorld& world) {
        KelvoraAccessorEx& accessor = extended(world.accessor);
        const DeviceHandle unconnected = world.add(1);
        const std::string notConnected = "Device " + world.device(1).toString() + " is not connected";
        // The refusal carries both the not-connected error and an empty byte result.
        const auto refused = accessor.sendBootloaderCmd(unconnected, {0x10}, 100);
        expectError(refused, KvcErrorCode::InvalidState, notConnected);
        EXPECT_TRUE(refused.getResult().empty());
        expectError(accessor.activateBootloader(unconnected), KvcErrorCode::InvalidState, notConnected);

        // Connecting the same handle lets the remaining commands reach the plug-in.
        ASSERT_FALSE(accessor.connectDevice(unconnected).hasError());
        kvsim::Answer answer;
        answer.bytes = {0x79, 0x01};
        world.sim.setAnswer("sendBootloaderCmd", answer);
        // The answer's bytes come back unchanged as the command's response.
        EXPECT_EQ(accessor.sendBootloaderCmd(unconnected, {0x10, 0x20}, 250).getResult(), (Bytes{0x79, 0x01}));
        EXPECT_FALSE(accessor.sendBootloaderCmdWithoutResponse(unconnected, {0x30}, 500, true).hasError());
        EXPECT_FALSE(accessor.activateBootloader(unconnected).hasError());
        // Arguments are recorded as strings; past the first, the command bytes appear as hex with
        // no separators and the timeout in decimal.
        const auto command = kvsim::callsOf(world.sim, "sendBootloaderCmd").at(0).arguments;
        EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.end()),
                  (std::vector<std::string>{"1020", "250"}));
        // The trailing flag is recorded as the text true.
        const auto silent = kvsim::callsOf(world.sim, "sendBootloaderCmdWithoutResponse").at(0).arguments;
        EXPECT_EQ(std::vector<std::string>(silent.begin() + 1, silent.end()),
                  (std::vector<std::string>{"30", "500", "true"}));
    });
}
