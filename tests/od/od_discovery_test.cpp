/*
 * Tests how a bound dictionary builds entries it does not hold by asking a scripted device. A
 * look-up of a missing index first reads the object-structure value at sub-index 255. Depending on
 * its object code, it then builds a Var, or an Array by probing elements until one is missing. It
 * can also build a Defstruct from an array of member types, a Deftype from the library's table of
 * types, or a Record after first discovering the structure it names. Each test scripts answers and
 * failures in a ScriptedAccessor, then checks the entries built, the values stored and how many
 * reads the device saw. A failure leaves no entry and the next look-up asks again, while built
 * entries and copies of them cost no further reads.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.hpp"
#include "fixtures/capture_logger.hpp"
#include "fixtures/scripted_accessor.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {
namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;

// These are failure codes for the scripted device: discovery counts an element failing with
// NO_DATA as present and ends an array at one failing with NO_SUB_INDEX.
constexpr unsigned NO_DATA = 0x08000024;
constexpr unsigned NO_SUB_INDEX = 0x06090011;

// Object-structure value: object code in bits 0-7, data type in bits 8-23.
int64_t structure(ObjectCode code, unsigned type) {
    // The tests compare the stored value as decimal text, so 0x0707, type 7 over object code 7, is
    // expected as 1799.
    return static_cast<int64_t>(type) << 8 | static_cast<int64_t>(code);
}

std::string plainDefault(const ObjectSubEntryCore& subEntry) {
    const std::string* value = subEntry.findDefaultValue("");
    return value != nullptr ? *value : "<none>";
}

// Records of the core logger while it lives.
class CoreLog {
public:
    // level is initialised from logger, which works only because logger is declared before it. The
    // trace level lets every record through while the log lives.
    CoreLog() : logger(kvlog::Logger::getLogger("kelvora_core")), level(logger->level()) {
        logger->sinks().push_back(capture.sink);
        logger->set_level(spdlog::level::trace);
    }
    ~CoreLog() {
        auto& sinks = logger->sinks();
        // Removing the sink and restoring the level leaves the shared logger as it was for later
        // tests.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), capture.sink), sinks.end());
        logger->set_level(level);
    }
    std::string text() const { return capture.text(); }

private:
    kvtest::CaptureLogger capture;
    std::shared_ptr<spdlog::logger> logger;
    spdlog::level::level_enum level;
};

class Discovery : public ::testing::Test {
protected:
    // Looks the address up and returns the entry built for its index, or null.
    ObjectEntryCore* lookUp(uint16_t index, uint8_t subIndex = 0) {
        // The result is dropped, because what matters is whether discovery left an entry at the
        // index.
        od.getObject(OdIndex(index, subIndex));
        return od.findEntry(index);
    }

    void expectStructure(const ObjectEntryCore& entry, const std::string& value) {
        ASSERT_TRUE(entry.hasSubEntry255());
        const ObjectSubEntryCore& sub = *entry.findSubEntry(255);
        EXPECT_EQ(sub.getName(), "");
        EXPECT_EQ(sub.getSubIndex(), 255);
        EXPECT_EQ(sub.getDataType(), T::Unsigned32);
        EXPECT_EQ(sub.getSdoAccess(), Sdo::ReadOnly);
        EXPECT_EQ(sub.getPdoAccess(), Pdo::No);
        // The map must hold the plain key only, with no device-specific defaults.
        EXPECT_EQ(sub.getDefaultValues(), (std::map<std::string, std::string>{{"", value}}));
    }

    void expectSubEntry(const ObjectEntryCore& entry, uint8_t subIndex, const std::string& name, T type, Sdo sdo,
                        Pdo pdo, const std::string& value) {
        SCOPED_TRACE("sub-index " + std::to_string(subIndex));
        const ObjectSubEntryCore* sub = entry.findSubEntry(subIndex);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->getName(), name);
        EXPECT_EQ(sub->getDataType(), type);
        EXPECT_EQ(sub->getSdoAccess(), sdo);
        EXPECT_EQ(sub->getPdoAccess(), pdo);
        EXPECT_EQ(plainDefault(*sub), value);
    }

    // device is declared before od, so it is constructed first and destroyed last while od points
    // to it.
    kvtest::ScriptedAccessor device;
    ObjectDictionaryCore od{CommDescriptor{DeviceHandleAccess::make(0x00010003), &device}};
};

TEST_F(Discovery, VarIsBuiltOnceFromItsStructure) {
    device.answerNumber(0x6040, 255, 0x0707);
    device.answerNumber(0x6040, 0, 6);

    const ResultObjectSubEntry found = od.getObject(OdIndex(0x6040, 0));
    ASSERT_FALSE(found.hasError());
    const ObjectEntryCore& entry = *od.findEntry(0x6040);
    EXPECT_EQ(entry.getName(), "");
    EXPECT_FALSE(entry.getPrivate());
    EXPECT_EQ(entry.getDataType(), T::Unsigned32);
    EXPECT_EQ(entry.getObjectCode(), ObjectCode::Var);
    EXPECT_EQ(entry.getObjectSaveable(), ObjectSaveable::Unknown);
    EXPECT_EQ(entry.getSubEntryCount(), 1u);
    expectSubEntry(entry, 0, "", T::Unsigned32, Sdo::ReadWrite, Pdo::TxRx, "<none>");
    expectStructure(entry, "1799");
    EXPECT_EQ(device.count(), 1u) << "the value itself is not read";
    // The dictionary's handle is what reaches the accessor with each read.
    EXPECT_EQ(device.calls[0].handle, 0x00010003u);

    // Known now: reading the value costs the value's read only.
    EXPECT_EQ(od.readNumber(OdIndex(0x6040, 0)).getResult(), 6);
    EXPECT_FALSE(od.getObjectEntry(0x6040).hasError());
    // getObjectEntry found the entry already built, so only readNumber added a read.
    EXPECT_EQ(device.count(), 2u);
}

TEST_F(Discovery, EntryLookUpDiscoversToo) {
    device.answerNumber(0x6041, 255, 0x0607);
    const ResultObjectEntry entry = od.getObjectEntry(0x6041);
    ASSERT_FALSE(entry.hasError());
    // 0x0607 gives a data type of 6 in bits 8 to 23, which the entry reports as Unsigned16.
    EXPECT_EQ(entry.getResult().getDataType(), T::Unsigned16);
}

TEST_F(Discovery, WhatCannotBeBuiltLeavesNothingAndIsAskedAgain) {
    struct Case {
        const char* what;
        std::function<void(kvtest::ScriptedAccessor&)> script;
        size_t reads;
    };
    // Each case is scripted on a fresh device and dictionary. reads is what one look-up costs: 2
    // for a Record or Defstruct whose follow-up read fails or gives no structure.
    const Case cases[] = {
        {"structure unreadable", [](auto& d) { d.failNumber(0x6040, 255, 0x06020000); }, 1},
        {"structure time-out", [](auto& d) { d.failNumber(0x6040, 255, 0); }, 1},
        {"object code 0", [](auto& d) { d.answerNumber(0x6040, 255, 0x0700); }, 1},
        {"object code 10", [](auto& d) { d.answerNumber(0x6040, 255, 0x070A); }, 1},
        {"Var of a simple type 16", [](auto& d) { d.answerNumber(0x6040, 255, structure(ObjectCode::Var, 16)); },
         1},
        {"Var of type 0", [](auto& d) { d.answerNumber(0x6040, 255, structure(ObjectCode::Var, 0)); }, 1},
        {"Record without a structure",
         [](auto& d) { d.answerNumber(0x6040, 255, structure(ObjectCode::Record, 0x23)); }, 2},
        {"Record whose type is no structure",
         [](auto& d) {
             d.answerNumber(0x6040, 255, structure(ObjectCode::Record, 0x23));
             d.answerNumber(0x23, 255, structure(ObjectCode::Var, 16));
         },
         2},
        {"Defstruct unreadable", [](auto& d) { d.answerNumber(0x6040, 255, structure(ObjectCode::Defstruct, 0)); },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::ScriptedAccessor device;
        ObjectDictionaryCore od(CommDescriptor{DeviceHandle(), &device});
        c.script(device);

        const ResultObjectSubEntry found = od.getObject(OdIndex(0x6040, 0));
        // Every case ends in the same not-found error, whatever went wrong.
        EXPECT_EQ(found.getErrorCode(), KvcErrorCode::ODDoesNotExist);
        EXPECT_EQ(found.getError(), "Object doesn't exist");
        EXPECT_EQ(od.findEntry(0x6040), nullptr);
        EXPECT_EQ(device.count(), c.reads);
        const ResultInt read = od.readNumber(OdIndex(0x6040, 0));
        EXPECT_EQ(read.getErrorCode(), KvcErrorCode::ODDoesNotExist);
        EXPECT_EQ(device.count(), 2 * c.reads) << "every look-up asks again";
    }
}

TEST_F(Discovery, ArrayEndsAtTheFirstElementTheDeviceDoesNotHave) {
    device.answerNumber(0x2000, 255, structure(ObjectCode::Array, 7));
    device.answerNumber(0x2000, 1, 1);
    device.failNumber(0x2000, 2, NO_DATA); // exists, holds nothing yet
    device.answerNumber(0x2000, 3, 3);
    device.failNumber(0x2000, 4, NO_SUB_INDEX);
    device.answerNumber(0x2000, 5, 5); // never asked

    // Looking up sub-index 3 builds the whole array. Reads stop at the first NO_SUB_INDEX, so
    // sub-indexes 0 to 3 exist and 5 is never reached.
    const ObjectEntryCore* entry = lookUp(0x2000, 3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getObjectCode(), ObjectCode::Array);
    EXPECT_EQ(entry->getDataType(), T::Unsigned32);
    EXPECT_EQ(entry->getObjectSaveable(), ObjectSaveable::Unknown);
    ASSERT_EQ(entry->getSubEntryCount(), 4u);
    // Discovery creates sub-index 0 with a fixed name and type but no default, because no read
    // fills it.
    expectSubEntry(*entry, 0, "Highest sub-index supported", T::Unsigned8, Sdo::ReadWrite, Pdo::No, "<none>");
    for (uint8_t k = 1; k <= 3; ++k) {
        expectSubEntry(*entry, k, "", T::Unsigned32, Sdo::ReadWrite, Pdo::TxRx, "<none>");
    }
    expectStructure(*entry, "1800");
    EXPECT_EQ(device.count("readNumber"), 5u); // 255, then 1 to 4

    // Sub-index 4 was found missing during the build, and the built array is final, so the look-up
    // fails without a new read.
    EXPECT_EQ(od.getObject(OdIndex(0x2000, 4)).getErrorCode(), KvcErrorCode::ODDoesNotExist);
    EXPECT_EQ(device.count(), 5u) << "a built array is not asked again";
}

TEST_F(Discovery, ArrayOfElementsWithoutDataTakesEverySubIndex) {
    device.answerNumber(0x2001, 255, structure(ObjectCode::Array, 0x0A));
    // All 254 elements fail with NO_DATA, so nothing stops the probe early. Sub-index 255 is the
    // structure, so 254 is the last element.
    for (unsigned k = 1; k <= 254; ++k) {
        device.failBytes(0x2001, static_cast<uint8_t>(k), NO_DATA);
    }
    const ObjectEntryCore* entry = lookUp(0x2001, 254);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getSubEntryCount(), 255u);
    EXPECT_EQ(entry->getMaxSubIndex(), 254);
    // The read structure 0x0A08 is stored unchanged, 2568 in decimal.
    expectStructure(*entry, std::to_string(0x0A08));
    // Byte types are read as bytes.
    EXPECT_EQ(device.count("readNumber"), 1u);
    EXPECT_EQ(device.count("readBytes"), 254u);
}

TEST_F(Discovery, ArrayCutShortByNoAnswerIsDroppedAndAskedAgain) {
    device.answerNumber(0x2002, 255, structure(ObjectCode::Array, 7));
    device.answerNumber(0x2002, 1, 1);
    device.answerNumber(0x2002, 2, 2);
    device.failNumber(0x2002, 3, 0); // a time-out: no device's answer

    // A time-out ends the build without a result. After reads of 255, 1, 2 and 3, no entry is
    // kept.
    EXPECT_EQ(lookUp(0x2002, 1), nullptr);
    EXPECT_EQ(device.count(), 4u);

    device.answerNumber(0x2002, 3, 3); // the device answers this time
    // The second look-up starts again from sub-index 255. The unscripted sub-index 4 ends the
    // array as NO_SUB_INDEX does, giving 5 more reads.
    const ObjectEntryCore* entry = lookUp(0x2002, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getSubEntryCount(), 4u); // 0 to 3; 4 is not scripted
    EXPECT_EQ(device.count(), 4u + 5u);
}

TEST_F(Discovery, DefstructHoldsItsMemberTypes) {
    CoreLog log;
    device.answerNumber(0x23, 255, structure(ObjectCode::Defstruct, 0));
    // The member-type array starts with the highest sub-index, 2, followed by one type per member:
    // 7 and 6.
    device.answerNumberArray(0x23, {2, 7, 6});

    // The name IDENTITY comes with index 0x23, not from the device, which sends no name.
    const ObjectEntryCore* entry = lookUp(0x23);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getName(), "IDENTITY");
    EXPECT_EQ(entry->getDataType(), T::Unsigned16);
    EXPECT_EQ(entry->getObjectCode(), ObjectCode::Defstruct);
    EXPECT_EQ(entry->getObjectSaveable(), ObjectSaveable::No);
    ASSERT_EQ(entry->getSubEntryCount(), 3u);
    expectSubEntry(*entry, 0, "Highest sub-index supported", T::Unsigned8, Sdo::ReadOnly, Pdo::No, "2");
    expectSubEntry(*entry, 1, "", T::Unsigned16, Sdo::ReadOnly, Pdo::No, "7");
    expectSubEntry(*entry, 2, "", T::Unsigned16, Sdo::ReadOnly, Pdo::No, "6");
    // The stored structure, 1542 or 0x0606, is not the value read, whose type bits are 0, so
    // discovery composes it for the Defstruct.
    expectStructure(*entry, "1542");
    EXPECT_EQ(device.count(), 2u);
    EXPECT_NE(log.text().find("Defstruct info updated"), std::string::npos);
}

TEST_F(Discovery, DefstructOfAnotherLayoutIsRefused) {
    // Each refused layout is either empty or starts with a count other than the number of types
    // after it: 3 with two types, and 1, -1 or 255 with none.
    const std::vector<std::vector<int64_t>> layouts = {{3, 7, 7}, {}, {1}, {-1}, {255}};
    for (const auto& layout : layouts) {
        CoreLog log;
        kvtest::ScriptedAccessor device;
        ObjectDictionaryCore od(CommDescriptor{DeviceHandle(), &device});
        device.answerNumber(0x40, 255, structure(ObjectCode::Defstruct, 0));
        device.answerNumberArray(0x40, layout);

        EXPECT_TRUE(od.getObject(OdIndex(0x40, 0)).hasError());
        EXPECT_EQ(od.findEntry(0x40), nullptr);
        EXPECT_NE(log.text().find("Invalid Defstruct layout"), std::string::npos) << layout.size();
    }
    // The fixture device has no member-type array scripted for 0x40, so reading it fails and a
    // different message is logged.
    CoreLog log;
    device.answerNumber(0x40, 255, structure(ObjectCode::Defstruct, 0));
    EXPECT_EQ(lookUp(0x40), nullptr);
    EXPECT_NE(log.text().find("Error while reading defstruct"), std::string::npos);
}

TEST_F(Discovery, DeftypeTakesItsBitLengthFromTheDeviceOrTheTable) {
    struct Case {
        uint16_t index;
        bool answers;
        const char* name;
        const char* length;
    };
    const Case cases[] = {
        {0x0007, true, "UNSIGNED32", "99"},       // the device's word counts
        {0x0007, false, "UNSIGNED32", "32"},      // else the table's
        {0x0016, false, "SIMPLE DATA TYPE", "0"}, // indexes 16 to 31 stand for Simple
        {0x0021, false, "PDO_MAPPING", "0"},
        {0x000F, false, "DOMAIN", "0"},
        {0x0060, false, "SIMPLE DATA TYPE", "0"}, // a type the library does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        kvtest::ScriptedAccessor device;
        ObjectDictionaryCore od(CommDescriptor{DeviceHandle(), &device});
        // The structure is read at sub-index 255, and sub-index 0 is read whether or not it is
        // scripted, hence 2 reads in every case.
        device.answerNumber(c.index, 255, structure(ObjectCode::Deftype, 7));
        if (c.answers) {
            device.answerNumber(c.index, 0, 99);
        }
        od.getObject(OdIndex(c.index, 0));
        const ObjectEntryCore* entry = od.findEntry(c.index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getName(), c.name);
        EXPECT_EQ(entry->getDataType(), T::Unsigned32);
        EXPECT_EQ(entry->getObjectCode(), ObjectCode::Deftype);
        EXPECT_EQ(entry->getObjectSaveable(), ObjectSaveable::No);
        // Sub-entry 0 shares the entry's name and holds the bit length as its plain default.
        expectSubEntry(*entry, 0, c.name, T::Unsigned32, Sdo::ReadOnly, Pdo::TxRx, c.length);
        expectStructure(*entry, "1797");
        EXPECT_EQ(device.count(), 2u);
    }
}

TEST_F(Discovery, RecordDiscoversItsStructureFirst) {
    // Three reads build both entries: the record's structure, the structure at 0x23, and the
    // Defstruct's member types.
    device.answerNumber(0x1018, 255, structure(ObjectCode::Record, 0x23));
    device.answerNumber(0x23, 255, structure(ObjectCode::Defstruct, 0));
    // Member types 7, 0x10 and 5 become the record's sub-entries 1 to 3, and 0x10 falls in the
    // 16-to-31 range reported as Simple.
    device.answerNumberArray(0x23, {3, 7, 0x10, 5});

    const ObjectEntryCore* record = lookUp(0x1018, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getName(), "IDENTITY");
    // The record takes the Defstruct's name, and its data type is the one that belongs to index
    // 0x23, Identity.
    EXPECT_EQ(record->getDataType(), T::Identity);
    EXPECT_EQ(record->getObjectCode(), ObjectCode::Record);
    EXPECT_EQ(record->getObjectSaveable(), ObjectSaveable::Unknown);
    ASSERT_EQ(record->getSubEntryCount(), 4u);
    expectSubEntry(*record, 0, "Highest sub-index supported", T::Unsigned8, Sdo::ReadOnly, Pdo::No, "3");
    // Record members are read-write, mappable and have no default, unlike the Defstruct's
    // read-only sub-entries holding the types.
    expectSubEntry(*record, 1, "", T::Unsigned32, Sdo::ReadWrite, Pdo::TxRx, "<none>");
    expectSubEntry(*record, 2, "", T::Simple, Sdo::ReadWrite, Pdo::TxRx, "<none>");
    expectSubEntry(*record, 3, "", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx, "<none>");
    expectStructure(*record, std::to_string(0x2309));
    // The Defstruct at 0x23 is kept as an entry of its own, so the next record of this structure
    // reuses it.
    ASSERT_NE(od.findEntry(0x23), nullptr);
    EXPECT_EQ(od.findEntry(0x23)->getObjectCode(), ObjectCode::Defstruct);
    EXPECT_EQ(device.count(), 3u);

    // A second record of the same structure reads only its own structure.
    device.answerNumber(0x1019, 255, structure(ObjectCode::Record, 0x23));
    ASSERT_NE(lookUp(0x1019), nullptr);
    EXPECT_EQ(device.count(), 4u);
}

TEST_F(Discovery, TypeUnknownToTheLibraryIsLookedUpOnTheDevice) {
    // An application object of type 0x60: the device's DEFSTRUCT there makes
    // it a complex type.
    device.answerNumber(0x2100, 255, structure(ObjectCode::Record, 0x60));
    device.answerNumber(0x60, 255, structure(ObjectCode::Defstruct, 0));
    device.answerNumberArray(0x60, {1, 4});

    const ObjectEntryCore* record = lookUp(0x2100);
    ASSERT_NE(record, nullptr);
    // Type 0x60 is not in the library's table, so its structure is read from the device, and the
    // Defstruct found there makes the record's type Complex.
    EXPECT_EQ(record->getDataType(), T::Complex);
    EXPECT_EQ(record->getName(), "COMPLEX DATA TYPE");
    EXPECT_EQ(device.count(), 3u) << "the structure is discovered once";

    // A DEFTYPE there makes it simple; a Var of it is not built, its type is.
    device.answerNumber(0x2101, 255, structure(ObjectCode::Var, 0x61));
    device.answerNumber(0x61, 255, structure(ObjectCode::Deftype, 7));
    // The Var fails because 0x61 turns out to be a Deftype, but the Deftype entry built on the way
    // is kept.
    EXPECT_EQ(lookUp(0x2101), nullptr);
    ASSERT_NE(od.findEntry(0x61), nullptr);
    EXPECT_EQ(od.findEntry(0x61)->getObjectCode(), ObjectCode::Deftype);

    // Type entries themselves do not look their type up.
    device.answerNumber(0x0062, 255, structure(ObjectCode::Array, 0x63));
    const size_t before = device.count();
    lookUp(0x0062);
    // calls[before] is the structure read at 255, so calls[before + 1] is the next request.
    EXPECT_EQ(device.calls[before + 1].index, 0x0062) << "no look-up of 0x63";
}

TEST_F(Discovery, OneLookUpAsksForAFailingTypeOnce) {
    // The type of the record is unknown to the library, so it is looked up
    // both to find the record's data type and as the record's structure.
    device.answerNumber(0x2100, 255, structure(ObjectCode::Record, 0x60));
    // Only two reads happen, of 0x2100 and 0x60. The failure at 0x60 is reused within this
    // look-up, while WhatCannotBeBuiltLeavesNothingAndIsAskedAgain shows that a later look-up asks
    // again.
    device.failNumber(0x60, 255, 0);
    EXPECT_EQ(lookUp(0x2100), nullptr);
    EXPECT_EQ(device.count(), 2u);
}

TEST_F(Discovery, TypesThatReferBackEndTheChain) {
    // A record that is its own structure, and two that are each other's.
    device.answerNumber(0x2200, 255, structure(ObjectCode::Record, 0x2200));
    // The self-reference is caught without a second read of 0x2200, and nothing is built.
    EXPECT_EQ(lookUp(0x2200), nullptr);
    EXPECT_EQ(device.count(), 1u);

    device.answerNumber(0x0100, 255, structure(ObjectCode::Record, 0x0101));
    device.answerNumber(0x0101, 255, structure(ObjectCode::Record, 0x0100));
    // Three reads stop the pair, and neither record is built, not even the one looked up second.
    EXPECT_EQ(lookUp(0x0100), nullptr);
    EXPECT_EQ(od.findEntry(0x0101), nullptr);
    EXPECT_EQ(device.count(), 3u);

    // A long chain of records, each the structure of the one before, ends
    // after a few steps however long the device makes it.
    kvtest::ScriptedAccessor chain;
    ObjectDictionaryCore od2(CommDescriptor{DeviceHandle(), &chain});
    for (unsigned i = 0x0200; i < 0x0300; ++i) {
        chain.answerNumber(static_cast<uint16_t>(i), 255, structure(ObjectCode::Record, i + 1));
    }
    od2.getObject(OdIndex(0x0200, 0));
    EXPECT_EQ(od2.getEntryCount(), 0u);
    // 256 records, 0x0200 to 0x02FF, are scripted, yet at most 16 reads may be spent on them and
    // nothing in the chain is kept.
    EXPECT_LE(chain.count(), 16u);
}

TEST_F(Discovery, KnownEntryGetsItsStructureOnFirstLookUpOfSubIndex255) {
    // This is a known entry of four sub-entries, created by hand, with no structure sub-entry.
    ObjectEntryCore& known =
        od.createObjectEntry(0x3000, "Known", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown);
    for (int k = 0; k < 4; ++k) {
        known.addSubEntry("", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx);
    }
    device.failNumber(0x3000, 255, 0);

    EXPECT_FALSE(od.getObject(OdIndex(0x3000, 3)).hasError());
    EXPECT_EQ(device.count(), 0u) << "known sub-entries cost no traffic";
    // Sub-index 255 is the one address of a known entry that goes to the device, and a time-out
    // leaves it missing.
    EXPECT_TRUE(od.getObject(OdIndex(0x3000, 255)).hasError());
    EXPECT_EQ(device.count(), 1u);

    // Scripting -1 makes the next look-up succeed, and the value is stored as its unsigned 32-bit
    // form, 4294967295.
    device.answerNumber(0x3000, 255, -1);
    EXPECT_FALSE(od.getObject(OdIndex(0x3000, 255)).hasError());
    expectStructure(known, "4294967295");
    // Once stored, the structure sub-entry is not read again, and it does not count among the four
    // sub-entries.
    EXPECT_FALSE(od.getObject(OdIndex(0x3000, 255)).hasError());
    EXPECT_EQ(device.count(), 2u);
    EXPECT_EQ(known.getSubEntryCount(), 4u);
}

TEST_F(Discovery, CopiesCarryDiscoveredEntries) {
    device.answerNumber(0x6040, 255, 0x0707);
    ASSERT_NE(lookUp(0x6040), nullptr);

    // The copy carries the discovered entry with its parent set to the copy, and copying reads
    // nothing.
    const ObjectDictionaryCore copy(od);
    ASSERT_NE(copy.findEntry(0x6040), nullptr);
    EXPECT_EQ(&copy.findEntry(0x6040)->getParent(), &copy);
    expectStructure(*copy.findEntry(0x6040), "1799");
    EXPECT_EQ(device.count(), 1u);

    // Assigned an unbound dictionary, it never asks the device again.
    od = ObjectDictionaryCore();
    device.answerNumber(0x6041, 255, 0x0707);
    // Without a binding the look-up fails at once, so the scripted answer is never read.
    EXPECT_TRUE(od.getObject(OdIndex(0x6041, 0)).hasError());
    EXPECT_EQ(device.count(), 1u);
}

} // namespace
} // namespace kvc
