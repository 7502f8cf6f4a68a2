#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/object_dictionary.hpp"

namespace kvc {

// The dictionaries an application has loaded; dictionaries handed out stay
// valid for the library's whole life.
class KV_API OdLibrary {
public:
    virtual ~OdLibrary() = default;
    virtual uint32_t getObjectDictionaryCount() const = 0;
    // 604 "Dictionary doesn't exist" for a position not below the count.
    virtual ResultObjectDictionary getObjectDictionary(uint32_t odIndex) = 0;
    virtual ResultObjectDictionary addObjectDictionaryFromFile(const std::string& odXmlFilePath) = 0;
    virtual ResultObjectDictionary addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                                       const std::string& xmlFilePath = "") = 0;
};

} // namespace kvc
