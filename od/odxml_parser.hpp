#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <spdlog/logger.h>

#include "od/object_dictionary_core.hpp"

namespace tinyxml2 {
class XMLElement;
}

namespace kvc {

// Reads an XML object dictionary (root element objectDictionary) into a
// dictionary. Keeps no state between calls.
class OdXmlParser {
public:
    // The logger may be empty.
    explicit OdXmlParser(const std::shared_ptr<spdlog::logger>& logger);

    // Adds the entries of the text (length bytes, no terminator needed) to
    // the dictionary. Throws VelquorException 1 "Failed to load xml document
    // from memory buffer." (extended code: the XML library's error) for text
    // that is not well-formed, 602 "The submitted data is not a valid XML
    // object dictionary." without objectDictionary element, and whatever
    // parseEntryElements throws. A failure leaves the dictionary partly
    // filled: discard it.
    void parseODXML(ObjectDictionaryCore& od, const char* data, size_t length);
    void parseODXML(ObjectDictionaryCore& od, const std::vector<uint8_t>& data);

    // Builds one entry per entry element. Throws std::invalid_argument or
    // std::out_of_range "stoul" for an index that is not a hexadecimal
    // number, InvalidArgumentException (602) "Object entry without sub
    // entries is not possible", and the dictionary's own refusals.
    void parseEntryElements(ObjectDictionaryCore& od, const tinyxml2::XMLElement& root);

private:
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
