/*
 * Turns object dictionary XML into ObjectDictionaryCore entries using tinyxml2. parseODXML parses
 * the buffer, requires an objectDictionary element at the top, and passes each entry element in
 * document order to parseEntry. parseEntry reads the index, name, flags and enumerated words,
 * creates the entry, and then adds its subEntry elements with their default values. The word
 * tables map upper-cased texts to enumerators and fall back to a neutral value for unknown words.
 * Failures are thrown: parse errors as VelquorException, a missing or non-hex index from
 * std::stoul, and an entry without sub-entries as InvalidArgumentException.
 */
#include "od/odxml_parser.hpp"

#include <cctype>
#include <string>

#include <tinyxml2.h>

#include "core/velquor_exception.hpp"

namespace kvc {

namespace {

// Pairs a table text with the enumerator it stands for.
template <typename V>
struct Word {
    const char* text;
    V value;
};

// lookUpWord upper-cases its input before comparing, so only upper-case table texts can ever
// match.
constexpr Word<ObjectCode> OBJECT_CODES[] = {
    {"ARRAY", ObjectCode::Array},   {"DEFSTRUCT", ObjectCode::Defstruct}, {"DEFTYPE", ObjectCode::Deftype},
    {"RECORD", ObjectCode::Record}, {"VARIABLE", ObjectCode::Var},
};

constexpr Word<ObjectSaveable> SAVEABLES[] = {
    {"APPLICATION", ObjectSaveable::Application}, {"COMMUNICATION", ObjectSaveable::Communication},
    {"DRIVE", ObjectSaveable::Drive},             {"MISC_CONFIG", ObjectSaveable::MiscConfig},
    {"MODBUS_RTU", ObjectSaveable::ModbusRtu},    {"NO", ObjectSaveable::No},
    {"TUNING", ObjectSaveable::Tuning},           {"CUSTOMER", ObjectSaveable::Customer},
    {"ETHERNET", ObjectSaveable::Ethernet},       {"CANOPEN", ObjectSaveable::Canopen},
    {"PROFIBUS", ObjectSaveable::Profibus},       {"VERIFY1020", ObjectSaveable::Verify1020},
};

// "read/write" matches after upper-casing, but "READ_WRITE" falls back to NoAccess.
constexpr Word<ObjectSdoAccessAttribute> ACCESSES[] = {
    {"READ ONLY", ObjectSdoAccessAttribute::ReadOnly},
    {"WRITE ONLY", ObjectSdoAccessAttribute::WriteOnly},
    {"READ/WRITE", ObjectSdoAccessAttribute::ReadWrite},
};

constexpr Word<ObjectPdoAccessAttribute> PDO_MAPPINGS[] = {
    {"RX", ObjectPdoAccessAttribute::Rx},
    {"TX", ObjectPdoAccessAttribute::Tx},
    {"RX/TX", ObjectPdoAccessAttribute::TxRx},
};

// Words are compared in upper case and otherwise exactly, blanks included.
template <typename V, size_t N>
V lookUpWord(const Word<V> (&words)[N], std::string text, V otherwise) {
    // The cast to unsigned char keeps std::toupper defined for negative char values.
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const auto& word : words) {
        if (text == word.text) {
            return word.value;
        }
    }
    // An unknown or empty word, for example "rw", yields the fallback given by the caller.
    return otherwise;
}

// Text of the first child element of that name; a missing element or one
// without text reads as the empty text.
std::string childText(const tinyxml2::XMLElement& parent, const char* name) {
    const tinyxml2::XMLElement* child = parent.FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? text : "";
}

std::string attributeText(const tinyxml2::XMLElement& element, const char* name) {
    const char* text = element.Attribute(name);
    return text != nullptr ? text : "";
}

// Hexadecimal with or without 0x; only the low 16 bits count. A missing
// attribute reads as the empty text and is refused like it.
uint16_t parseIndex(const tinyxml2::XMLElement& entry) {
    // Base 16 reads both "0x6040" and "6040" as 0x6040. "1ABCD" reads as 0x1ABCD and is cut to
    // 0xABCD by the cast. An empty text throws std::invalid_argument.
    return static_cast<uint16_t>(std::stoul(attributeText(entry, "index"), nullptr, 16));
}

ObjectEntryDataType parseDataType(const tinyxml2::XMLElement& parent) {
    return OdTypesHelper::stringToObjectEntryDatatype(childText(parent, "dataType"));
}

void parseSubEntry(ObjectEntryCore& entry, const tinyxml2::XMLElement& element) {
    const std::string name = childText(element, "name");
    const ObjectEntryDataType dataType = parseDataType(element);
    const auto access = lookUpWord(ACCESSES, childText(element, "access"), ObjectSdoAccessAttribute::NoAccess);
    const auto mapping = lookUpWord(PDO_MAPPINGS, childText(element, "pdoMapping"), ObjectPdoAccessAttribute::No);
    ObjectSubEntryCore& subEntry = entry.addSubEntry(name, dataType, access, mapping);
    // Each defaultValue child is stored under its variant attribute, or under "" when there is
    // none. A repeated variant keeps its first value.
    for (const auto* value = element.FirstChildElement("defaultValue"); value != nullptr;
         value = value->NextSiblingElement("defaultValue")) {
        const char* text = value->GetText();
        // An empty defaultValue element stores the empty text, so the key still counts as present.
        subEntry.addDefaultValue(attributeText(*value, "variant"), text != nullptr ? text : "");
    }
}

void parseEntry(ObjectDictionaryCore& od, const tinyxml2::XMLElement& element) {
    const uint16_t index = parseIndex(element);
    bool isPrivate = false;
    // QueryBoolAttribute leaves isPrivate false when the attribute is missing or not a boolean.
    element.QueryBoolAttribute("private", &isPrivate);
    const std::string name = childText(element, "name");
    ObjectEntryDataType dataType = parseDataType(element);
    const ObjectCode objectCode = lookUpWord(OBJECT_CODES, childText(element, "objectCode"), ObjectCode::Null);
    const ObjectSaveable saveable = lookUpWord(SAVEABLES, childText(element, "saveable"), ObjectSaveable::Unknown);

    const tinyxml2::XMLElement* subEntry = element.FirstChildElement("subEntry");
    // The check comes before createObjectEntry, so no entry is created without sub-entries;
    // entries parsed earlier remain in the dictionary.
    if (subEntry == nullptr) {
        throw InvalidArgumentException("Object entry without sub entries is not possible");
    }
    // Only an unknown type falls back: RECORD becomes Complex, VARIABLE becomes Simple, and other
    // codes stay Unknown.
    if (dataType == ObjectEntryDataType::Unknown) {
        if (objectCode == ObjectCode::Record) {
            dataType = ObjectEntryDataType::Complex;
        } else if (objectCode == ObjectCode::Var) {
            dataType = ObjectEntryDataType::Simple;
        }
    }
    ObjectEntryCore& entry = od.createObjectEntry(index, name, isPrivate, dataType, objectCode, saveable);
    // Sub-entries are added in document order, each through the entry's addSubEntry.
    for (; subEntry != nullptr; subEntry = subEntry->NextSiblingElement("subEntry")) {
        parseSubEntry(entry, *subEntry);
    }
}

} // namespace

OdXmlParser::OdXmlParser(const std::shared_ptr<spdlog::logger>& logger) : logger(logger) {}

void OdXmlParser::parseODXML(ObjectDictionaryCore& od, const std::vector<uint8_t>& data) {
    parseODXML(od, reinterpret_cast<const char*>(data.data()), data.size());
}

void OdXmlParser::parseODXML(ObjectDictionaryCore& od, const char* data, size_t length) {
    // The logger may be null, so every use is guarded.
    if (logger) {
        logger->trace("Trying to load xml document from memory buffer.");
    }
    // Entities are processed, and whitespace is preserved so names and default values keep their
    // blanks as written.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // tinyxml2 takes a length of SIZE_MAX to mean "up to the terminator";
    // no buffer can be that long, so the length given is always honoured.
    const tinyxml2::XMLError error = document.Parse(data, length);
    if (error != tinyxml2::XML_SUCCESS) {
        const char* text = "Failed to load xml document from memory buffer.";
        if (logger) {
            logger->warn(text);
        }
        // tinyxml2's error code becomes the extended code of the GeneralError.
        throw VelquorException(text, KvcErrorCode::GeneralError, static_cast<unsigned>(error));
    }
    // The document must have an element named objectDictionary directly at its top; other
    // top-level elements are ignored.
    const tinyxml2::XMLElement* root = document.FirstChildElement("objectDictionary");
    if (root == nullptr) {
        const char* text = "The submitted data is not a valid XML object dictionary.";
        if (logger) {
            logger->warn(text);
        }
        throw VelquorException(text, KvcErrorCode::InvalidArgument, 0);
    }
    parseEntryElements(od, *root);
}

void OdXmlParser::parseEntryElements(ObjectDictionaryCore& od, const tinyxml2::XMLElement& root) {
    // Only entry children are read, in document order; other children of the root are ignored.
    for (const auto* entry = root.FirstChildElement("entry"); entry != nullptr;
         entry = entry->NextSiblingElement("entry")) {
        parseEntry(od, *entry);
    }
}

} // namespace kvc
