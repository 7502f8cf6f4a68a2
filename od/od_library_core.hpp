#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/od_library.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {

// The accessor's dictionary library: the dictionaries the application has
// loaded, in the order they were added, each at a fixed address for the
// library's life, and the search for the one that fits a device. A mutex
// guards the list; the directory search reads files without holding it.
class OdLibraryCore : public OdLibrary {
public:
    explicit OdLibraryCore(KelvoraAccessor& accessor);
    ~OdLibraryCore() override;
    OdLibraryCore(const OdLibraryCore&) = delete;
    OdLibraryCore& operator=(const OdLibraryCore&) = delete;

    uint32_t getObjectDictionaryCount() const override;
    // 604 "Dictionary doesn't exist" for a position not below the count.
    ResultObjectDictionary getObjectDictionary(uint32_t odIndex) override;
    // 602 "The specified path is invalid." for an empty path; "Failed to load
    // the file \"<path>\"." with the OS error's code and number as extended
    // code when the file cannot be mapped (an empty file is error 61); else
    // as addObjectDictionaryFromMemory, named after the path.
    ResultObjectDictionary addObjectDictionaryFromFile(const std::string& odXmlFilePath) override;
    // As addObjectDictionaryFromMemory with the vector's bytes.
    ResultObjectDictionary addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                               const std::string& xmlFilePath = "") override;

    // Parses the XML text and adds the dictionary, with the name as its file
    // name when not empty. 602 "The data is invalid." for no data; the
    // reader's errors; 606 "Not enough memory."; 1 with the text of any other
    // exception. A failure adds nothing.
    ResultObjectDictionary addObjectDictionaryFromMemory(const char* data, size_t length, const std::string& name);
    // Takes the dictionary over, adds it at the end and refers to it.
    ResultObjectDictionary appendObjectDictionary(std::unique_ptr<ObjectDictionaryCore> od);

    // The first loaded dictionary that fits the device, otherwise the first
    // fitting one found in the directory tree (the library's own folder when
    // the directory is empty), which then stays loaded. Errors as
    // findAndLoadCompatibleObjectDictionary.
    ResultObjectDictionary findLoadedOrFindAndLoadCompatibleObjectDictionary(const std::string& deviceName,
                                                                             const std::string& firmwareBuildId,
                                                                             const std::string& directory);
    // The first loaded dictionary that fits; 604 with an empty text when none
    // does, fileNames then holding the file names of all loaded dictionaries
    // that have one.
    ResultObjectDictionary findLoadedCompatibleObjectDictionary(std::vector<std::string>& fileNames,
                                                                const std::string& deviceName,
                                                                const std::string& firmwareBuildId);
    // Walks the tree breadth-first for a regular *.xml file (any letter case)
    // that fits, skipping the given paths and symbolic links, and loads it.
    // A folder that is no exact path (isExactPath) is not searched. 605 "No accessible files found." when nothing fits and a candidate could
    // not be read for lack of rights or being busy; otherwise 604 "No files
    // found."; 606 "Not enough memory."; 1 with any other exception's text.
    ResultObjectDictionary findAndLoadCompatibleObjectDictionary(const std::string& deviceName,
                                                                 const std::string& firmwareBuildId,
                                                                 const std::string& directory,
                                                                 const std::vector<std::string>& skipFileNames);
    // Loads the XML text when a quick look at the raw bytes finds the device's
    // variant with the firmware build identifier and the parsed dictionary
    // fits the device. 604 with an empty text when it does not fit; the
    // reader's errors when the text passes the quick look but cannot be read.
    ResultObjectDictionary loadIfIsCompatibleObjectDictionary(const char* data, size_t length,
                                                              const std::string& deviceName,
                                                              const std::string& firmwareBuildId,
                                                              const std::string& fileName);

private:
    [[maybe_unused]] KelvoraAccessor& accessor;
    std::vector<std::unique_ptr<ObjectDictionaryCore>> dictionaries;
    mutable std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
