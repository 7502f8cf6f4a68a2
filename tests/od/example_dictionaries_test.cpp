/*
 * Loads every .xml dictionary in the examples directory with the library's reader, then parses the
 * same text again with tinyxml2 and checks that each word the file spells out survived. For each
 * entry and each of its sub-entries, an element that is present must not have been read as the
 * reader's fallback: Unknown for a data type, NoAccess for access, No for PDO mapping. The test
 * also fails if the directory holds no .xml file.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "od/odxml_parser.hpp"

namespace kvc {
namespace {

// The dictionaries shipped with the examples are what a newcomer copies, and
// the reader takes a word it does not know for "none" without a complaint:
// every word written in them must be one the reader knows.
TEST(ExampleDictionaries, UseOnlyWordsTheReaderKnows) {
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(KV_EXAMPLE_DICTIONARIES)) {
        if (file.path().extension() != ".xml") {
            continue;
        }
        ++files;
        const std::string path = file.path().string();
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ObjectDictionaryCore od;
        // The reader's own outcome is not checked here; any word it dropped shows up in the
        // comparisons below.
        OdXmlParser(nullptr).parseODXML(od, text);

        tinyxml2::XMLDocument xml;
        ASSERT_EQ(xml.Parse(reinterpret_cast<const char*>(text.data()), text.size()), tinyxml2::XML_SUCCESS) << path;
        const tinyxml2::XMLElement* root = xml.FirstChildElement("objectDictionary");
        ASSERT_NE(root, nullptr) << path;
        for (const auto* entry = root->FirstChildElement("entry"); entry; entry = entry->NextSiblingElement("entry")) {
            // The index attribute is read as hexadecimal, so index="1018" finds entry 0x1018.
            const auto index = static_cast<uint16_t>(std::stoul(entry->Attribute("index"), nullptr, 16));
            const ObjectEntryCore* parsed = od.findEntry(index);
            ASSERT_NE(parsed, nullptr) << path << " " << std::hex << index;
            if (entry->FirstChildElement("dataType")) {
                EXPECT_NE(parsed->getDataType(), ObjectEntryDataType::Unknown) << path << " " << std::hex << index;
            }
            // Sub-entries are matched to sub-indexes by their order in the file, the first one
            // being sub-index 0.
            uint8_t subIndex = 0;
            for (const auto* sub = entry->FirstChildElement("subEntry"); sub;
                 sub = sub->NextSiblingElement("subEntry"), ++subIndex) {
                const ObjectSubEntryCore* s = parsed->findSubEntry(subIndex);
                ASSERT_NE(s, nullptr);
                const std::string where = path + " " + parsed->getName() + " sub-index " + std::to_string(subIndex);
                if (const auto* access = sub->FirstChildElement("access")) {
                    EXPECT_NE(s->getSdoAccess(), ObjectSdoAccessAttribute::NoAccess)
                        << where << ": access \"" << (access->GetText() ? access->GetText() : "") << "\"";
                }
                if (const auto* mapping = sub->FirstChildElement("pdoMapping")) {
                    EXPECT_NE(s->getPdoAccess(), ObjectPdoAccessAttribute::No)
                        << where << ": pdoMapping \"" << (mapping->GetText() ? mapping->GetText() : "") << "\"";
                }
                if (sub->FirstChildElement("dataType")) {
                    EXPECT_NE(s->getDataType(), ObjectEntryDataType::Unknown) << where;
                }
            }
        }
    }
    // Without this check, an empty or wrong directory would let the test pass without checking
    // anything.
    EXPECT_GT(files, 0u) << "no dictionaries in " KV_EXAMPLE_DICTIONARIES;
}

} // namespace
} // namespace kvc
