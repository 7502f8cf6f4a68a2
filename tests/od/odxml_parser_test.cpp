/*
 * Tests the XML dictionary reader against a sample file and against small generated documents.
 * parseExact hands over the text with no terminator, parseFailure turns any exception into an
 * Outcome, and entry and dictionary build document fragments. The tables cover the sample's
 * entries and defaults, the errors for malformed documents, the accepted spellings of indexes,
 * object codes and the private flag, and parsing limited to a given length.
 */
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "core/velquor_exception.hpp"
#include "fixtures/capture_logger.hpp"
#include "od/odxml_parser.hpp"

namespace kvc {
namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;
using Defaults = std::map<std::string, std::string>;

// Reads the whole file as bytes; if the file cannot be opened the vector is empty.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text in a heap buffer of exactly its size, without terminator, so that
// a read past the end shows under the address sanitizer.
void parseExact(ObjectDictionaryCore& od, const std::string& xml) {
    std::vector<char> buffer(xml.begin(), xml.end());
    OdXmlParser(nullptr).parseODXML(od, buffer.data(), buffer.size());
}

// What a catch site makes of the parser's failure: code, extended code, text.
struct Outcome {
    KvcErrorCode code;
    unsigned exCode;
    std::string text;
};

// Returns Success with empty text when nothing is thrown, so a document that should fail but
// parses shows up as a code mismatch. Standard exceptions, such as those from stoul, map to
// GeneralError with their what() text.
Outcome parseFailure(const std::string& xml) {
    ObjectDictionaryCore od;
    try {
        parseExact(od, xml);
    } catch (const VelquorException& e) {
        return {e.getErrorCode(), e.getExErrorCode(), e.what()};
    } catch (const std::exception& e) {
        return {KvcErrorCode::GeneralError, 0, e.what()};
    }
    return {KvcErrorCode::Success, 0, ""};
}

std::string dictionary(const std::string& entries) {
    return "<objectDictionary>" + entries + "</objectDictionary>";
}

// For example, entry("1000", "VARIABLE", 2) builds an entry with index 1000, object code VARIABLE
// and two empty subEntry elements.
std::string entry(const std::string& index, const std::string& objectCode, int subEntries) {
    std::string xml = "<entry index=\"" + index + "\"><objectCode>" + objectCode + "</objectCode>";
    for (int i = 0; i < subEntries; ++i) {
        xml += "<subEntry/>";
    }
    return xml + "</entry>";
}

class ExampleDictionary : public ::testing::Test {
protected:
    // Each test parses the sample file again into a fresh dictionary.
    void SetUp() override { OdXmlParser(nullptr).parseODXML(od, readFile(KV_OD_TEST_DATA "/example_od.xml")); }
    ObjectDictionaryCore od;
};

TEST_F(ExampleDictionary, ReadsEveryEntry) {
    const struct {
        uint16_t index;
        const char* name;
        bool isPrivate;
        T dataType;
        ObjectCode code;
        ObjectSaveable saveable;
        size_t subEntries;
    } cases[] = {
        {0x1000, "Device type", false, T::Unsigned32, ObjectCode::Var, ObjectSaveable::No, 1},
        {0x100A, "Manufacturer software version", false, T::VisibleString, ObjectCode::Var, ObjectSaveable::Unknown,
         1},
        {0x0007, "UNSIGNED32", false, T::Unsigned32, ObjectCode::Deftype, ObjectSaveable::No, 1},
        {0x0023, "IDENTITY", false, T::Unsigned16, ObjectCode::Defstruct, ObjectSaveable::Unknown, 3},
        {0x1018, "Identity object", false, T::Identity, ObjectCode::Record, ObjectSaveable::Communication, 3},
        {0x1600, "Receive PDO mapping", false, T::Unsigned32, ObjectCode::Array, ObjectSaveable::Canopen, 3},
        // Unknown data-type words: Var entries become Simple, Record entries
        // Complex, others stay Unknown.
        {0x2000, "Vendor value & <entity>", true, T::Simple, ObjectCode::Var, ObjectSaveable::Tuning, 1},
        {0x2001, "Every data-type word", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown, 34},
        {0x2002, "", false, T::Unknown, ObjectCode::Array, ObjectSaveable::Unknown, 1},
    };
    // The count is compared first, so an extra entry fails even when every listed one matches.
    EXPECT_EQ(od.getEntryCount(), std::size(cases));
    for (const auto& c : cases) {
        const ObjectEntryCore* e = od.findEntry(c.index);
        ASSERT_NE(e, nullptr) << c.index;
        EXPECT_EQ(e->getName(), c.name);
        EXPECT_EQ(e->getPrivate(), c.isPrivate) << c.index;
        EXPECT_EQ(e->getDataType(), c.dataType) << c.index;
        EXPECT_EQ(e->getObjectCode(), c.code) << c.index;
        EXPECT_EQ(e->getObjectSaveable(), c.saveable) << c.index;
        EXPECT_EQ(e->getSubEntryCount(), c.subEntries) << c.index;
        EXPECT_FALSE(e->hasSubEntry255());
    }
    // A dictionary parsed from bytes has no device binding and no file name.
    EXPECT_FALSE(od.getCommDescriptor().has_value());
    EXPECT_TRUE(od.getXmlFileName().hasError());
}

// Names and defaults are kept exactly as written: surrounding blanks stay, and hex or octal texts
// are not converted.
TEST_F(ExampleDictionary, ReadsSubEntriesAndDefaultsVerbatim) {
    const struct {
        uint16_t index;
        uint8_t subIndex;
        const char* name;
        T dataType;
        Sdo sdo;
        Pdo pdo;
        Defaults defaults;
    } cases[] = {
        {0x1000, 0, "Device type", T::Unsigned32, Sdo::ReadOnly, Pdo::Tx, {{"", "0x00020192"}}},
        {0x100A,
         0,
         "Manufacturer software version",
         T::VisibleString,
         Sdo::ReadOnly,
         Pdo::No,
         {{"DevA", "FW-A-1.0"}, {"DevB", " FW-B-2.0 "}, {"", "FW-generic"}}},
        {0x0007, 0, "UNSIGNED32", T::Unsigned32, Sdo::ReadOnly, Pdo::TxRx, {{"", "32"}}},
        {0x0023, 2, "", T::Unsigned16, Sdo::ReadOnly, Pdo::No, {{"", "7"}}},
        {0x1018, 1, "Vendor-ID", T::Unsigned32, Sdo::ReadOnly, Pdo::No, {{"", "0x0000ABCD"}}},
        {0x1018, 2, "Product code", T::Unsigned32, Sdo::ReadOnly, Pdo::No, {{"", "010"}, {"DevA", "16"}}},
        {0x1600, 0, "Number of mapped objects", T::Unsigned8, Sdo::ReadWrite, Pdo::No, {{"", "2"}}},
        {0x1600, 1, "", T::Unsigned32, Sdo::ReadWrite, Pdo::Rx, {{"", " -1"}}},
        {0x1600, 2, "", T::Unsigned32, Sdo::WriteOnly, Pdo::Rx, {}},
        // Unrecognised words are no error; an empty first plain default wins.
        {0x2000, 0, "  padded name  ", T::Unknown, Sdo::NoAccess, Pdo::No, {{"", ""}}},
        {0x2002, 0, "", T::Unknown, Sdo::NoAccess, Pdo::No, {}},
    };
    for (const auto& c : cases) {
        const ObjectEntryCore* e = od.findEntry(c.index);
        ASSERT_NE(e, nullptr);
        const ObjectSubEntryCore* s = e->findSubEntry(c.subIndex);
        ASSERT_NE(s, nullptr) << c.index << ":" << int(c.subIndex);
        EXPECT_EQ(s->getSubIndex(), c.subIndex);
        EXPECT_EQ(s->getName(), c.name) << c.index << ":" << int(c.subIndex);
        EXPECT_EQ(s->getDataType(), c.dataType) << c.index << ":" << int(c.subIndex);
        EXPECT_EQ(s->getSdoAccess(), c.sdo) << c.index << ":" << int(c.subIndex);
        EXPECT_EQ(s->getPdoAccess(), c.pdo) << c.index << ":" << int(c.subIndex);
        EXPECT_EQ(s->getDefaultValues(), c.defaults) << c.index << ":" << int(c.subIndex);
    }
}

TEST_F(ExampleDictionary, KnowsEveryDataTypeWordInAnyCase) {
    const ObjectEntryCore* e = od.findEntry(0x2001);
    ASSERT_NE(e, nullptr);
    for (size_t i = 0; i < e->getSubEntryCount(); ++i) {
        const ObjectSubEntryCore* s = e->findSubEntry(static_cast<uint8_t>(i));
        EXPECT_NE(s->getDataType(), T::Unknown) << s->getName();
        // Each sub-entry of 0x2001 must be named with the canonical string of its type, so the
        // name and the printed type must agree.
        EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(s->getDataType()), s->getName());
    }
}

// Firmware text is compared exactly, blanks included; DevC has no default of its own, and the
// plain "" default is not used for it.
TEST_F(ExampleDictionary, FitsTheDevicesItNames) {
    EXPECT_TRUE(od.isCompatibleWithDevice("DevA", "FW-A-1.0"));
    EXPECT_TRUE(od.isCompatibleWithDevice("DevB", " FW-B-2.0 "));
    EXPECT_FALSE(od.isCompatibleWithDevice("DevB", "FW-B-2.0"));
    EXPECT_FALSE(od.isCompatibleWithDevice("DevC", "FW-generic"));
}

TEST(OdXmlParser, RefusesBadDocumentsWithTheirErrors) {
    std::string tooManySubEntries = "<entry index=\"2000\"><objectCode>RECORD</objectCode>";
    for (int i = 0; i < 256; ++i) {
        tooManySubEntries += "<subEntry/>";
    }
    tooManySubEntries += "</entry>";
    // tinyxml2's error code for an empty document, expected as the extended code.
    const unsigned EMPTY = tinyxml2::XML_ERROR_EMPTY_DOCUMENT;
    // Marks cases that accept any non-zero tinyxml2 error code.
    const unsigned ANY = ~0u;
    const struct {
        std::string xml;
        KvcErrorCode code;
        unsigned exCode;
        std::string text;
    } cases[] = {
        {"", KvcErrorCode::GeneralError, EMPTY, "Failed to load xml document from memory buffer."},
        {"<objectDictionary>", KvcErrorCode::GeneralError, ANY, "Failed to load xml document from memory buffer."},
        {"<objectDictionary></objectdictionary>", KvcErrorCode::GeneralError, ANY,
         "Failed to load xml document from memory buffer."},
        {"<other><objectDictionary/></other>", KvcErrorCode::InvalidArgument, 0,
         "The submitted data is not a valid XML object dictionary."},
        {"<!-- nothing -->", KvcErrorCode::InvalidArgument, 0, "The submitted data is not a valid XML object dictionary."},
        {dictionary(entry("zz", "VARIABLE", 1)), KvcErrorCode::GeneralError, 0, "stoul"},
        {dictionary(entry("", "VARIABLE", 1)), KvcErrorCode::GeneralError, 0, "stoul"},
        {dictionary("<entry><objectCode>VARIABLE</objectCode><subEntry/></entry>"), KvcErrorCode::GeneralError, 0,
         "stoul"},
        {dictionary(entry("1FFFFFFFFFFFFFFFF", "VARIABLE", 1)), KvcErrorCode::GeneralError, 0, "stoul"},
        // The index is read first, so a bad index wins over missing sub-entries.
        {dictionary(entry("zz", "VARIABLE", 0)), KvcErrorCode::GeneralError, 0, "stoul"},
        {dictionary(entry("1000", "VARIABLE", 0)), KvcErrorCode::InvalidArgument, 0,
         "Object entry without sub entries is not possible"},
        {dictionary(entry("1000", "RECORD ", 1)), KvcErrorCode::InvalidArgument, 0, "Invalid object code"},
        {dictionary("<entry index=\"1000\"><subEntry/></entry>"), KvcErrorCode::InvalidArgument, 0,
         "Invalid object code"},
        {dictionary(entry("1a00", "VARIABLE", 1) + entry("0x1A00", "ARRAY", 1)), KvcErrorCode::InvalidArgument, 0,
         "Object Entry already exist"},
        {dictionary(entry("1A00", "VARIABLE", 1) + entry("11A00", "ARRAY", 1)), KvcErrorCode::InvalidArgument, 0,
         "Object Entry already exist"},
        {dictionary(entry("1000", "VARIABLE", 2)), KvcErrorCode::InvalidArgument, 0,
         "Entry can't have more than one sub entry"},
        {dictionary(entry("0005", "DEFTYPE", 2)), KvcErrorCode::InvalidArgument, 0,
         "Entry can't have more than one sub entry"},
        {dictionary(tooManySubEntries), KvcErrorCode::InvalidArgument, 0, "Entry already have maximum sub entries"},
    };
    // Each bad document is checked for code, text and, unless ANY is given, the exact extended
    // code.
    for (const auto& c : cases) {
        const Outcome outcome = parseFailure(c.xml);
        EXPECT_EQ(outcome.code, c.code) << c.xml;
        if (c.exCode != ANY) {
            EXPECT_EQ(outcome.exCode, c.exCode) << c.xml;
        } else {
            EXPECT_NE(outcome.exCode, 0u) << c.xml;
        }
        EXPECT_EQ(outcome.text, c.text) << c.xml;
    }
}

// Indexes are read as hex the way stoul with base 16 reads them: leading blanks and 0x are
// allowed, trailing text is ignored, and the result is cut to 16 bits, so 11A00 becomes 0x1A00.
// Object-code words ignore case, and of the private values tried only "true" and "1" set the flag.
TEST(OdXmlParser, ReadsIndexesAndWordsInEveryAcceptedForm) {
    const struct {
        std::string xml;
        uint16_t index;
        ObjectCode code;
        bool isPrivate;
    } cases[] = {
        {entry("1a00", "VARIABLE", 1), 0x1A00, ObjectCode::Var, false},
        {entry("1A00", "record", 1), 0x1A00, ObjectCode::Record, false},
        {entry("0x1A00", "Record", 1), 0x1A00, ObjectCode::Record, false},
        {entry(" 0X1a00", "DefType", 1), 0x1A00, ObjectCode::Deftype, false},
        {entry("11A00", "array", 1), 0x1A00, ObjectCode::Array, false},
        {entry("1A00zz", "defstruct", 1), 0x1A00, ObjectCode::Defstruct, false},
        {"<entry index=\"1\" private=\"true\"><objectCode>VARIABLE</objectCode><subEntry/></entry>", 1,
         ObjectCode::Var, true},
        {"<entry index=\"1\" private=\"1\"><objectCode>VARIABLE</objectCode><subEntry/></entry>", 1,
         ObjectCode::Var, true},
        {"<entry index=\"1\" private=\"yes\"><objectCode>VARIABLE</objectCode><subEntry/></entry>", 1,
         ObjectCode::Var, false},
    };
    for (const auto& c : cases) {
        ObjectDictionaryCore od;
        parseExact(od, dictionary(c.xml));
        ASSERT_EQ(od.getEntryCount(), 1u) << c.xml;
        const ObjectEntryCore* e = od.findEntry(c.index);
        ASSERT_NE(e, nullptr) << c.xml;
        EXPECT_EQ(e->getObjectCode(), c.code) << c.xml;
        EXPECT_EQ(e->getPrivate(), c.isPrivate) << c.xml;
    }
}

// Elements other than entry are skipped, and so are subEntry elements that are not direct children
// of an entry.
TEST(OdXmlParser, SkipsWhatIsNotAnEntryAndReadsOnlyTheGivenLength) {
    ObjectDictionaryCore empty;
    parseExact(empty, "<objectDictionary/>");
    EXPECT_EQ(empty.getEntryCount(), 0u);

    ObjectDictionaryCore od;
    const std::string xml = dictionary(entry("1", "VARIABLE", 1) + "<!-- comment --><other index=\"2\"/>" +
                                       "<entry index=\"3\"><objectCode>ARRAY</objectCode><x><subEntry/></x>" +
                                       "<subEntry/></entry>");
    const std::string trailing = "<entry index=\"9\">";
    const std::string text = xml + trailing;
    // Only xml.size() characters are parsed, so the unclosed trailing entry is never seen; parsing
    // the full text would make the document malformed.
    OdXmlParser(nullptr).parseODXML(od, text.data(), xml.size());
    EXPECT_EQ(od.getEntryCount(), 2u);
    EXPECT_NE(od.findEntry(1), nullptr);
    ASSERT_NE(od.findEntry(3), nullptr);
    // The subEntry nested inside x is not counted.
    EXPECT_EQ(od.findEntry(3)->getSubEntryCount(), 1u);
}

// With a logger, the attempt and the failure are both logged before the exception is thrown.
TEST(OdXmlParser, LogsWhyADocumentWasRefused) {
    kvtest::CaptureLogger log;
    ObjectDictionaryCore od;
    EXPECT_THROW(OdXmlParser(log.logger).parseODXML(od, std::vector<uint8_t>{}), VelquorException);
    const std::string text = log.text();
    EXPECT_NE(text.find("Trying to load xml document from memory buffer."), std::string::npos);
    EXPECT_NE(text.find("Failed to load xml document from memory buffer."), std::string::npos);
}

} // namespace
} // namespace kvc
