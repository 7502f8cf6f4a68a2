/*
 * Keeps a mutex-guarded list of parsed object dictionaries and adds to it from a file, a byte
 * vector or a memory buffer. Every way in ends in addObjectDictionaryFromMemory or
 * loadIfIsCompatibleObjectDictionary, which parse into a fresh ObjectDictionaryCore and pass it to
 * appendObjectDictionary, the only place the list grows. The device search first checks loaded
 * dictionaries and collects their file names. It then walks a directory tree breadth-first,
 * skipping those names and fully parsing only files whose raw text passes a quick compatibility
 * check. Exceptions from parsing or scanning are turned into error results by resultFromException.
 */
#include "od/od_library_core.hpp"

#include <cctype>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "core/exact_path.hpp"
#include "core/file_view.hpp"
#include "core/logger.hpp"
#include "core/os_error.hpp"
#include "core/result_from_exception.hpp"
#include "od/directory_listing.hpp"
#include "od/odxml_parser.hpp"
#include "od/raw_compatibility_check.hpp"

namespace kvc {

namespace {

using OdResult = ResultObjectDictionary;

// Accepts a name whose last dot is followed by exactly three characters that lower-case to "xml".
// For "Map.XML" the size is 7 and the dot is at 3, so 7 - 3 = 4 and it passes. "a.xmlx" and a name
// without a dot fail, while a bare ".xml" passes.
bool hasXmlExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == "xml";
}

} // namespace

OdLibraryCore::OdLibraryCore(KelvoraAccessor& accessor)
    // A literal: the library is built with the accessor during static
    // initialisation.
    : accessor(accessor), logger(kvlog::Logger::getLogger("kelvora_core")) {}

OdLibraryCore::~OdLibraryCore() = default;

uint32_t OdLibraryCore::getObjectDictionaryCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<uint32_t>(dictionaries.size());
}

ResultObjectDictionary OdLibraryCore::getObjectDictionary(uint32_t odIndex) {
    std::lock_guard<std::mutex> lock(mutex);
    // The list is only ever appended to, so once a position is valid it keeps naming the same
    // dictionary.
    if (odIndex >= dictionaries.size()) {
        return OdResult(KvcErrorCode::ResourceNotFound, "Dictionary doesn't exist");
    }
    // The result refers to the stored dictionary, which the unique_ptr keeps alive in the list
    // after the lock is released.
    return OdResult(*dictionaries[odIndex]);
}

ResultObjectDictionary OdLibraryCore::addObjectDictionaryFromFile(const std::string& odXmlFilePath) {
    // A path the system cannot be given as it is spelled would open another
    // file: it is as invalid as one that names nothing.
    if (odXmlFilePath.empty() || !isExactPath(odXmlFilePath)) {
        return OdResult(KvcErrorCode::InvalidArgument, "The specified path is invalid.");
    }
    FileView view(logger);
    // create returns 0 on success and the OS error number otherwise.
    const int error = view.create(odXmlFilePath);
    if (error != 0) {
        // The raw OS number travels as the extended code next to its translated KvcErrorCode.
        return OdResult(OsError::castOsErrorToErrorCode(error), static_cast<unsigned>(error),
                      fmt::format("Failed to load the file \"{}\".", odXmlFilePath));
    }
    // The view stays alive until this call returns, and the parser reads the bytes within it. The
    // path is passed as the name, so the dictionary carries the file name that later fills the
    // skip list.
    return addObjectDictionaryFromMemory(static_cast<const char*>(view.getAddress()),
                                         static_cast<size_t>(view.getSize()), odXmlFilePath);
}

ResultObjectDictionary OdLibraryCore::addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                                          const std::string& xmlFilePath) {
    // An empty vector gives length 0 and is refused by the callee as invalid data.
    return addObjectDictionaryFromMemory(reinterpret_cast<const char*>(odXmlData.data()), odXmlData.size(),
                                         xmlFilePath);
}

ResultObjectDictionary OdLibraryCore::addObjectDictionaryFromMemory(const char* data, size_t length,
                                                                    const std::string& name) {
    if (data == nullptr || length == 0) {
        return OdResult(KvcErrorCode::InvalidArgument, "The data is invalid.");
    }
    // Parser exceptions become error results. Because appending comes only after a successful
    // parse, a failure leaves the list unchanged.
    return resultFromException<OdResult>([&] {
        // Parsing happens outside the mutex, so other threads can keep using the list while a
        // large file is read.
        auto od = std::make_unique<ObjectDictionaryCore>();
        OdXmlParser(logger).parseODXML(*od, data, length);
        // With an empty name the dictionary keeps whatever file name its constructor gave it.
        if (!name.empty()) {
            od->setXmlFileName(name);
        }
        return appendObjectDictionary(std::move(od));
    });
}

ResultObjectDictionary OdLibraryCore::appendObjectDictionary(std::unique_ptr<ObjectDictionaryCore> od) {
    // The dictionary moves in whole: its entries already name it as parent,
    // and a 65536-slot copy would be wasted work.
    std::lock_guard<std::mutex> lock(mutex);
    // push_back may reallocate the vector, but only the unique_ptrs move, so results issued
    // earlier still refer to valid dictionaries.
    dictionaries.push_back(std::move(od));
    // back() is read under the same lock, so it is the dictionary just pushed even when another
    // thread appends at the same time.
    return OdResult(*dictionaries.back());
}

ResultObjectDictionary OdLibraryCore::findLoadedOrFindAndLoadCompatibleObjectDictionary(
    const std::string& deviceName, const std::string& firmwareBuildId, const std::string& directory) {
    return resultFromException<OdResult>([&] {
        std::vector<std::string> loadedFileNames;
        // The names collected here become the skip list of the directory search, so files already
        // loaded are not parsed a second time.
        OdResult loaded = findLoadedCompatibleObjectDictionary(loadedFileNames, deviceName, firmwareBuildId);
        if (!loaded.hasError()) {
            return loaded;
        }
        return findAndLoadCompatibleObjectDictionary(deviceName, firmwareBuildId, directory, loadedFileNames);
    });
}

ResultObjectDictionary OdLibraryCore::findLoadedCompatibleObjectDictionary(std::vector<std::string>& fileNames,
                                                                           const std::string& deviceName,
                                                                           const std::string& firmwareBuildId) {
    logger->trace("Searching for already loaded Object Dictionary compatible with device {} (firmware: {}).",
                  kvlog::escaped(deviceName), kvlog::escaped(firmwareBuildId));
    // Clearing means a reused vector holds only this call's names.
    fileNames.clear();
    // The records are logged once the mutex is released: a logging callback
    // may call the library again on this thread.
    ObjectDictionaryCore* found = nullptr;
    std::string foundFileName;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& od : dictionaries) {
            const ResultString fileName = od->getXmlFileName();
            if (od->isCompatibleWithDevice(deviceName, firmwareBuildId)) {
                // On a match the collected names are dropped; the vector only matters when nothing
                // fits.
                fileNames.clear();
                found = od.get();
                foundFileName = fileName.getResult();
                break;
            }
            // A dictionary whose file name reports an error adds nothing to the list.
            if (!fileName.hasError()) {
                fileNames.push_back(fileName.getResult());
            }
        }
    }
    if (found != nullptr) {
        logger->trace("Found loaded from the file \"{}\" Object Dictionary compatible with device {} "
                      "(firmware: {}).",
                      kvlog::escaped(foundFileName), kvlog::escaped(deviceName), kvlog::escaped(firmwareBuildId));
        // The pointer stays valid after unlocking because the list owns the dictionary and nothing
        // in this class removes entries.
        return OdResult(*found);
    }
    logger->trace("There is not loaded Object Dictionary compatible with device {} (firmware: {}).",
                  kvlog::escaped(deviceName), kvlog::escaped(firmwareBuildId));
    // The empty text marks a plain miss, which sends
    // findLoadedOrFindAndLoadCompatibleObjectDictionary on to the directory scan.
    return OdResult(KvcErrorCode::ResourceNotFound, "");
}

ResultObjectDictionary OdLibraryCore::findAndLoadCompatibleObjectDictionary(
    const std::string& deviceName, const std::string& firmwareBuildId, const std::string& directory,
    const std::vector<std::string>& skipFileNames) {
    return resultFromException<OdResult>([&]() -> OdResult {
        // An empty directory means ".", which the OS resolves against the process's current
        // directory.
        const std::string start = directory.empty() ? "." : directory;
        logger->trace("Scanning directory \"{}\" for device {} (firmware: {}) compatible Object Dictionary xml file.",
                      kvlog::escaped(start), kvlog::escaped(deviceName), kvlog::escaped(firmwareBuildId));
        // The skip list holds a name for every loaded dictionary that has one;
        // every candidate file is checked against it.
        const std::unordered_set<std::string_view> skipped(skipFileNames.begin(), skipFileNames.end());
        // A folder that cannot be given as it is spelled is searched as one
        // that cannot be opened: not at all (its look-alike is not the
        // folder asked for).
        std::deque<std::string> queue;
        if (isExactPath(start)) {
            queue.push_back(start);
        }
        // Records whether a candidate failed for lack of rights or for being busy; when nothing
        // fits, this chooses ResourceUnavailable over ResourceNotFound.
        bool metInaccessibleFile = false;
        // Being set inside the listing callback, this both ends the listing (the callback returns
        // false) and ends the loop condition below.
        std::optional<OdResult> found;
        // Subfolders are queued at the back, so every file at one depth is tried before any deeper
        // file. For example, files directly in "cfg" come first, then those in "cfg/a" and "cfg/b"
        // in listing order, then their subfolders.
        while (!queue.empty() && !found) {
            std::string folder = std::move(queue.front());
            queue.pop_front();
            // The separator lets folder + name form a valid child path.
            appendDirectorySeparator(folder);
            bool announced = false;
            // The callback returns true to keep listing and false to stop listing this folder.
            listDirectory(folder, [&](const std::string& name, DirectoryEntryKind kind) {
                // "." and ".." are excluded, or the walk would queue the same folder or its parent
                // again.
                const bool isFolder = kind == DirectoryEntryKind::Directory && name != "." && name != "..";
                const bool isCandidate = kind == DirectoryEntryKind::RegularFile && hasXmlExtension(name);
                if (!isFolder && !isCandidate) {
                    return true;
                }
                // The folder is logged only once it turns out to contain a subfolder or a
                // candidate, and then only once.
                if (!announced) {
                    logger->trace("Scanning directory \"{}\".", kvlog::escaped(folder));
                    announced = true;
                }
                const std::string path = folder + name;
                if (isFolder) {
                    queue.push_back(path);
                    return true;
                }
                // The check compares exact text, so it matches only skip names spelled the way the
                // scan builds paths.
                if (skipped.count(path) != 0) {
                    return true;
                }
                FileView view(logger);
                const int error = view.create(path);
                if (error != 0) {
                    const KvcErrorCode code = OsError::castOsErrorToErrorCode(error);
                    if (code == KvcErrorCode::AccessDenied || code == KvcErrorCode::ResourceUnavailable) {
                        metInaccessibleFile = true;
                    }
                    // Any other open error skips the file silently and does not affect the final
                    // error code.
                    return true;
                }
                // The view lives until the callback returns, and the parse happens inside this
                // call.
                OdResult loaded = loadIfIsCompatibleObjectDictionary(static_cast<const char*>(view.getAddress()),
                                                                   static_cast<size_t>(view.getSize()), deviceName,
                                                                   firmwareBuildId, path);
                // A file that does not fit or cannot be read is passed over, and scanning
                // continues.
                if (loaded.hasError()) {
                    return true;
                }
                logger->trace("Loaded compatible with device {} (firmware: {}) Object Dictionary from the file "
                              "\"{}\".",
                              kvlog::escaped(deviceName), kvlog::escaped(firmwareBuildId), kvlog::escaped(path));
                found = loaded;
                return false;
            });
        }
        if (found) {
            return *found;
        }
        if (metInaccessibleFile) {
            logger->trace("No xml files accessible for device {} (firmware: {}).", kvlog::escaped(deviceName),
                          kvlog::escaped(firmwareBuildId));
            return OdResult(KvcErrorCode::ResourceUnavailable, "No accessible files found.");
        }
        logger->trace("No xml files found for device {} (firmware: {}).", kvlog::escaped(deviceName),
                      kvlog::escaped(firmwareBuildId));
        return OdResult(KvcErrorCode::ResourceNotFound, "No files found.");
    });
}

ResultObjectDictionary OdLibraryCore::loadIfIsCompatibleObjectDictionary(const char* data, size_t length,
                                                                         const std::string& deviceName,
                                                                         const std::string& firmwareBuildId,
                                                                         const std::string& fileName) {
    // The cheap check on raw bytes avoids a full XML parse of unrelated files.
    if (data == nullptr || !mayBeCompatible(std::string_view(data, length), deviceName, firmwareBuildId)) {
        return OdResult(KvcErrorCode::ResourceNotFound, "");
    }
    // The raw look also accepts what does not fit (a commented-out line, a
    // variant of another entry, a later duplicate key), so only a parsed
    // dictionary that fits is kept.
    return resultFromException<OdResult>([&] {
        auto od = std::make_unique<ObjectDictionaryCore>();
        OdXmlParser(logger).parseODXML(*od, data, length);
        if (!od->isCompatibleWithDevice(deviceName, firmwareBuildId)) {
            return OdResult(KvcErrorCode::ResourceNotFound, "");
        }
        // The file name is set only once the fit is confirmed.
        od->setXmlFileName(fileName);
        return appendObjectDictionary(std::move(od));
    });
}

} // namespace kvc
