// Uploads of firmware, bootloaders and programs, from memory and from files.

#include <exception>
#include <fstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include "core/exact_path.hpp"
#include "core/kelvora_accessor_core.hpp"
#include "core/logger.hpp"
#include "core/path_text.hpp"

namespace kvc {

namespace {

const char* const READING_FIRMWARE_FAILED = "Error {} while reading firmware file {}";
const char* const READING_FILE_FAILED = "Error {} while reading file {}";

// What the library passes as `data` in its own first callback call.
constexpr int FIRMWARE_OR_PROGRAM = 0;
constexpr int BOOTLOADER = 1;

// A file that cannot be used as an upload source; the path goes in the text.
struct CannotOpen {};

// The whole content of a regular file, read to its end. Anything else (a
// folder, a pipe that would block, a device), and a path that would reach the
// system as another file's (isExactPath), counts as not openable. A read
// error, or fewer bytes than the file had when opened, is a failure: a
// truncated image is never uploaded.
std::vector<uint8_t> readWholeFile(const std::string& path) {
    if (!isExactPath(path)) {
        throw CannotOpen();
    }
    const boost::filesystem::path name = pathOfText(path);
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(name, error)) {
        throw CannotOpen();
    }
    const uintmax_t size = boost::filesystem::file_size(name, error);
    if (error) {
        throw std::runtime_error(error.message());
    }
    // The path's own characters: wide on Windows, where the standard
    // library's streams take those as they are.
    std::ifstream file(name.c_str(), std::ios::binary);
    if (!file.is_open()) {
        throw CannotOpen();
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
    }
    if (file.bad()) {
        throw std::runtime_error("the file could not be read");
    }
    if (bytes.size() < size) {
        throw std::runtime_error("only " + std::to_string(bytes.size()) + " of " + std::to_string(size) +
                                 " bytes could be read");
    }
    return bytes;
}

// The two placeholders are filled by position: braces in the exception's
// text or in the path are theirs, not places to fill.
std::string fillIn(const char* pattern, const std::string& what, const std::string& path) {
    return fmt::format(fmt::runtime(pattern), what, path);
}

// One upload file as the uploads from a file read it: first the library's
// own callback call, then the file. A failure is the result to return.
struct UploadFile {
    const std::string& path;
    int callbackData;
    const char* readingFailed;
};

ResultVoid readUploadFile(const UploadFile& source, KvcDataTransferCallback* callback, std::vector<uint8_t>& bytes) {
    try {
        if (callback != nullptr) {
            const ResultVoid answer = callback->callback(DataTransferInfo{0}, source.callbackData);
            if (answer.hasError()) {
                return answer;
            }
        }
        bytes = readWholeFile(source.path);
        return ResultVoid();
    } catch (const CannotOpen&) {
        return ResultVoid(KvcErrorCode::ResourceUnavailable, 0, "Error while opening file " + source.path);
    } catch (const std::exception& e) {
        return ResultVoid(KvcErrorCode::ResourceUnavailable, 0, fillIn(source.readingFailed, e.what(), source.path));
    }
}

} // namespace

// ---- from memory ----

ResultVoid KelvoraAccessorCore::uploadFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& fwData,
                                               KvcDataTransferCallback* callback) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().uploadFirmware(device.pluginHandle, fwData, callback);
    });
}

ResultVoid KelvoraAccessorCore::uploadBootloader(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                                 KvcDataTransferCallback* callback) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().uploadBootloader(device.pluginHandle, btData, callback);
    });
}

ResultVoid KelvoraAccessorCore::uploadBootloaderFirmware(const DeviceHandle deviceHandle,
                                                         const std::vector<uint8_t>& btData,
                                                         const std::vector<uint8_t>& fwData,
                                                         KvcDataTransferCallback* callback) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().uploadBootloaderFirmware(device.pluginHandle, btData, fwData,
                                                                            callback);
    });
}

ResultVoid KelvoraAccessorCore::uploadOvrix(const DeviceHandle deviceHandle, const std::vector<uint8_t>& ovrixData,
                                            KvcDataTransferCallback* callback) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().uploadOvrix(device.pluginHandle, ovrixData, callback);
    });
}

// ---- from files ----
// The files are read under the lock, and the bytes operation is called
// through the interface (an override of it is what runs); it validates the
// handle itself, after the files are read.

ResultVoid KelvoraAccessorCore::uploadFirmwareFromFile(const DeviceHandle deviceHandle,
                                                       const std::string& firmwarePath,
                                                       KvcDataTransferCallback* callback) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    std::vector<uint8_t> firmware;
    const ResultVoid read =
        readUploadFile({firmwarePath, FIRMWARE_OR_PROGRAM, READING_FIRMWARE_FAILED}, callback, firmware);
    if (read.hasError()) {
        return read;
    }
    return uploadFirmware(deviceHandle, firmware, callback);
}

ResultVoid KelvoraAccessorCore::uploadBootloaderFromFile(const DeviceHandle deviceHandle,
                                                         const std::string& bootloaderPath,
                                                         KvcDataTransferCallback* callback) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    std::vector<uint8_t> bootloader;
    const ResultVoid read = readUploadFile({bootloaderPath, BOOTLOADER, READING_FILE_FAILED}, callback, bootloader);
    if (read.hasError()) {
        return read;
    }
    return uploadBootloader(deviceHandle, bootloader, callback);
}

ResultVoid KelvoraAccessorCore::uploadBootloaderFirmwareFromFile(const DeviceHandle deviceHandle,
                                                                 const std::string& bootloaderPath,
                                                                 const std::string& firmwarePath,
                                                                 KvcDataTransferCallback* callback) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    // The firmware file first, then the bootloader file; the first failure
    // ends the upload before the next file is touched.
    std::vector<uint8_t> firmware;
    const ResultVoid firmwareRead =
        readUploadFile({firmwarePath, FIRMWARE_OR_PROGRAM, READING_FILE_FAILED}, callback, firmware);
    if (firmwareRead.hasError()) {
        return firmwareRead;
    }
    std::vector<uint8_t> bootloader;
    const ResultVoid bootloaderRead =
        readUploadFile({bootloaderPath, BOOTLOADER, READING_FILE_FAILED}, callback, bootloader);
    if (bootloaderRead.hasError()) {
        return bootloaderRead;
    }
    return uploadBootloaderFirmware(deviceHandle, bootloader, firmware, callback);
}

ResultVoid KelvoraAccessorCore::uploadOvrixFromFile(const DeviceHandle deviceHandle, const std::string& ovrixPath,
                                                    KvcDataTransferCallback* callback) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    const ResultDescriptor valid = validateConnectedDeviceHandle(deviceHandle);
    if (valid.hasError()) {
        return ResultVoid(static_cast<const Result&>(valid));
    }
    std::vector<uint8_t> program;
    const ResultVoid read = readUploadFile({ovrixPath, FIRMWARE_OR_PROGRAM, READING_FILE_FAILED}, callback, program);
    if (read.hasError()) {
        return read;
    }
    return uploadOvrix(deviceHandle, program, callback);
}

} // namespace kvc
