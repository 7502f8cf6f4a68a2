#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/object_dictionary.hpp"

namespace kvc {

/// The dictionaries an application has loaded (and those the automatic
/// assignment loaded); dictionaries handed out stay valid for the library's
/// whole life. A dictionary is loaded whole or not at all.
class KV_API OdLibrary {
public:
    virtual ~OdLibrary() = default;
    /// How many dictionaries are loaded. Cannot fail.
    virtual uint32_t getObjectDictionaryCount() const = 0;
    /// A loaded dictionary by its position, in the order of loading.
    /// \param odIndex the position, below getObjectDictionaryCount
    /// \return error 604 "Dictionary doesn't exist" for a position not below
    /// the count
    virtual ResultObjectDictionary getObjectDictionary(uint32_t odIndex) = 0;
    /// Loads a dictionary from an XML file; it records the file's name.
    /// \param odXmlFilePath the file
    /// \return the loaded dictionary; error 602 "The specified path is
    /// invalid." for an empty path, or one holding a NUL character or, from
    /// Java, an unpaired surrogate, which the system would read as another
    /// file's (any other bytes from C++ are a name, those of a legacy
    /// encoding included); "Failed to load the file ..." with the code of
    /// the system's error (such as 604 for a missing file, 603 for one that
    /// may not be read) and the system's error number as extended code; or a
    /// reader's error as addObjectDictionary gives it
    virtual ResultObjectDictionary addObjectDictionaryFromFile(const std::string& odXmlFilePath) = 0;
    /// Loads a dictionary from XML text in memory.
    /// \param odXmlData the XML text
    /// \param xmlFilePath the file name the dictionary records; empty for
    /// none
    /// \return the loaded dictionary; error 602 "The data is invalid." for
    /// no data; 1 "Failed to load xml document from memory buffer." for text
    /// that is not XML; 602 "The submitted data is not a valid XML object
    /// dictionary." without an objectDictionary element; 602 for a bad entry
    /// ("Object entry without sub entries is not possible", "Invalid object
    /// code", "Object Entry already exist" and the like); 1 "stoul" for an
    /// index that is not hexadecimal
    virtual ResultObjectDictionary addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                                       const std::string& xmlFilePath = "") = 0;
};

} // namespace kvc
