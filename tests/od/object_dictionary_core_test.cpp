/*
 * Tests the in-memory object dictionary with no device to ask. It covers look-ups, the rules
 * createObjectEntry and addSubEntry enforce, default values, device compatibility, copying,
 * assignment and what an empty dictionary costs in memory. Entries are built with
 * createObjectEntry and addSubEntry, mostly through addRecord. They are read back either through
 * getObjectEntry and getObject, which wrap results with an error code, or through findEntry and
 * findSubEntry, which return pointers. Failed look-ups hand back shared invalidObject singletons,
 * so tests compare addresses rather than contents, and expectOwnedBy requires every parent pointer
 * in a copy to point into that copy.
 */
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/velquor_exception.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {
namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;

// Binds to the given handle value with a null second member; the tests only read the handle back
// through DeviceHandleAccess::value.
CommDescriptor deviceBinding(uint32_t handle) {
    return CommDescriptor{DeviceHandleAccess::make(handle), nullptr};
}

// Sub-entries get sub-indexes in the order added, 0 to subEntries - 1. createObjectEntry throws if
// the index is taken, so a second call for one index fails.
ObjectEntryCore& addRecord(ObjectDictionaryCore& od, uint16_t index, int subEntries) {
    ObjectEntryCore& entry =
        od.createObjectEntry(index, "Record", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown);
    for (int i = 0; i < subEntries; ++i) {
        entry.addSubEntry("member", T::Unsigned16, Sdo::ReadWrite, Pdo::TxRx);
    }
    return entry;
}

// Expects the call to throw InvalidArgumentException with the text.
template <typename F>
void expectRefused(F call, const std::string& text) {
    // Any other exception type escapes the catch, and gtest reports it as a failure of the test.
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(std::string(e.what()), text);
        // The exception must also carry the generic invalid-argument code and no extended code.
        EXPECT_EQ(e.getErrorCode(), KvcErrorCode::InvalidArgument);
        EXPECT_EQ(e.getExErrorCode(), 0u);
    }
}

TEST(ObjectDictionaryCore, FreshDictionaryHasNothing) {
    ObjectDictionaryCore od;
    // Even on an error the result holds a reference, to the shared invalidObject, so getResult can
    // be called.
    const ResultObjectEntry entry = od.getObjectEntry(0x1000);
    EXPECT_EQ(entry.getErrorCode(), KvcErrorCode::ODDoesNotExist);
    EXPECT_EQ(entry.getError(), "Object doesn't exist");
    EXPECT_EQ(&entry.getResult(), &ResultObjectEntry::invalidObject);

    const ResultObjectSubEntry subEntry = od.getObject(OdIndex(0x1000, 0));
    EXPECT_EQ(subEntry.getErrorCode(), KvcErrorCode::ODDoesNotExist);
    EXPECT_EQ(&subEntry.getResult(), &ResultObjectSubEntry::invalidObject);

    const ResultString fileName = od.getXmlFileName();
    EXPECT_EQ(fileName.getErrorCode(), KvcErrorCode::ResourceNotFound);
    EXPECT_EQ(fileName.getError(), "File name not present.");

    // An unbound dictionary reports a general error for the handle and has no comm descriptor at
    // all.
    const ResultDeviceHandle handle = od.getDeviceHandle();
    EXPECT_EQ(handle.getErrorCode(), KvcErrorCode::GeneralError);
    EXPECT_EQ(handle.getError(), "Dictionary is not assigned");
    EXPECT_FALSE(od.getCommDescriptor().has_value());

    // A missing address is reported before anything tries the device.
    const ResultInt number = od.readNumber(OdIndex(0x1000, 0));
    EXPECT_EQ(number.getErrorCode(), KvcErrorCode::ODDoesNotExist);
    EXPECT_EQ(number.getError(), "Object doesn't exist");
}

TEST(ObjectDictionaryCore, LooksUpEntriesAndSubEntries) {
    ObjectDictionaryCore od;
    od.setXmlFileName("od.xml");
    ObjectEntryCore& entry = addRecord(od, 0x2000, 3);

    ASSERT_FALSE(od.getObjectEntry(0x2000).hasError());
    EXPECT_EQ(&od.getObjectEntry(0x2000).getResult(), &entry);
    EXPECT_EQ(od.getXmlFileName().getResult(), "od.xml");
    // Three sub-entries give a maximum sub-index of 2, the highest sub-index in use.
    EXPECT_EQ(entry.getMaxSubIndex(), 2);

    const ResultObjectSubEntry second = od.getObject(OdIndex(0x2000, 2));
    ASSERT_FALSE(second.hasError());
    EXPECT_EQ(second.getResult().getSubIndex(), 2);
    EXPECT_EQ(&second.getResult(), &entry.getSubEntry(2));

    // Past the last sub-entry: the null sub-entry, and the look-up fails.
    EXPECT_EQ(&entry.getSubEntry(7), &ObjectEntry::invalidObject);
    EXPECT_EQ(od.getObject(OdIndex(0x2000, 7)).getErrorCode(), KvcErrorCode::ODDoesNotExist);
    // Sub-index 255 fails too, because this record has no structure sub-entry.
    EXPECT_EQ(od.getObject(OdIndex(0x2000, 255)).getErrorCode(), KvcErrorCode::ODDoesNotExist);
}

TEST(ObjectDictionaryCore, EntryWithoutSubEntriesFindsOnlyItsStructureSubEntry) {
    ObjectDictionaryCore od;
    ObjectEntryCore& entry = addRecord(od, 0x3000, 0);
    // With no sub-entries the maximum reads 255, not 0, and neither sub-index 0 nor 255 resolves.
    EXPECT_EQ(entry.getMaxSubIndex(), 255);
    EXPECT_EQ(&entry.getSubEntry(0), &ObjectEntry::invalidObject);
    EXPECT_EQ(&entry.getSubEntry(255), &ObjectEntry::invalidObject);

    // setSubEntry255 places the structure sub-entry at 255 only; sub-indexes 0 to 254 stay empty.
    ObjectSubEntryCore& structure = entry.setSubEntry255("", T::Unsigned32, Sdo::ReadOnly, Pdo::No);
    EXPECT_EQ(&entry.getSubEntry(255), &structure);
    EXPECT_EQ(structure.getSubIndex(), 255);
    EXPECT_EQ(&od.getObject(OdIndex(0x3000, 255)).getResult(), &structure);
    EXPECT_TRUE(od.getObject(OdIndex(0x3000, 0)).hasError());
    EXPECT_TRUE(od.getObject(OdIndex(0x3000, 254)).hasError());
}

TEST(ObjectDictionaryCore, RefusesToBreakTheCreationRules) {
    ObjectDictionaryCore od;
    ObjectEntryCore& first = addRecord(od, 0x1000, 1);
    // A refused duplicate leaves the first entry in place with its single sub-entry, so its
    // maximum sub-index stays 0.
    expectRefused([&] { addRecord(od, 0x1000, 0); }, "Object Entry already exist");
    EXPECT_EQ(&od.getObjectEntry(0x1000).getResult(), &first);
    EXPECT_EQ(first.getMaxSubIndex(), 0);

    // An entry of object code Null is refused before anything is stored, so the count stays at the
    // one record.
    expectRefused([&] { od.createObjectEntry(0x1001, "", false, T::Unsigned8, ObjectCode::Null,
                                             ObjectSaveable::Unknown); },
                  "Invalid object code");
    EXPECT_EQ(od.findEntry(0x1001), nullptr);
    EXPECT_EQ(od.getEntryCount(), 1u);
}

// Var and Deftype take exactly one sub-entry, and the other codes take 255, numbered 0 to 254. A
// refused addition throws with a code-specific text and leaves the count unchanged.
TEST(ObjectDictionaryCore, SubEntryLimitsFollowTheObjectCode) {
    const struct {
        ObjectCode code;
        size_t accepted;
        const char* refusal;
    } cases[] = {
        {ObjectCode::Var, 1, "Entry can't have more than one sub entry"},
        {ObjectCode::Deftype, 1, "Entry can't have more than one sub entry"},
        {ObjectCode::Defstruct, 255, "Entry already have maximum sub entries"},
        {ObjectCode::Array, 255, "Entry already have maximum sub entries"},
        {ObjectCode::Record, 255, "Entry already have maximum sub entries"},
    };
    for (const auto& c : cases) {
        ObjectDictionaryCore od;
        ObjectEntryCore& entry = od.createObjectEntry(0x2000, "", false, T::Unsigned8, c.code, ObjectSaveable::No);
        for (size_t i = 0; i < c.accepted; ++i) {
            // Each accepted sub-entry takes the next sub-index, equal to the number added before
            // it.
            EXPECT_EQ(entry.addSubEntry("", T::Unsigned8, Sdo::ReadOnly, Pdo::No).getSubIndex(), i);
        }
        expectRefused([&] { entry.addSubEntry("", T::Unsigned8, Sdo::ReadOnly, Pdo::No); }, c.refusal);
        EXPECT_EQ(entry.getSubEntryCount(), c.accepted) << static_cast<int>(c.code);
    }
}

TEST(ObjectDictionaryCore, FirstDefaultValueOfAKeyWins) {
    ObjectDictionaryCore od;
    ObjectSubEntryCore& subEntry = *addRecord(od, 0x2000, 1).findSubEntry(0);
    // A second default for a key already present is dropped, so key "" keeps 5, while a new key
    // such as DevA is added.
    subEntry.addDefaultValue("", "5");
    subEntry.addDefaultValue("", "6");
    subEntry.addDefaultValue("DevA", "7");
    const std::map<std::string, std::string> expected{{"", "5"}, {"DevA", "7"}};
    EXPECT_EQ(subEntry.getDefaultValues(), expected);
    // An Unsigned16 sub-entry reports 16 bits.
    EXPECT_EQ(subEntry.getBitLength(), 16u);
}

// Every entry, sub-entry and structure sub-entry of the copy belongs to it.
void expectOwnedBy(ObjectDictionaryCore& od) {
    for (uint32_t i = 0; i < EntryTable::SLOT_COUNT; ++i) {
        ObjectEntryCore* entry = od.findEntry(static_cast<uint16_t>(i));
        if (entry == nullptr) {
            continue;
        }
        EXPECT_EQ(&entry->getParent(), &od);
        for (size_t s = 0; s < entry->getSubEntryCount(); ++s) {
            EXPECT_EQ(&entry->findSubEntry(static_cast<uint8_t>(s))->getParent(), entry);
            EXPECT_EQ(&entry->findSubEntry(static_cast<uint8_t>(s))->getParentOd(), &od);
        }
        // getSubEntryCount does not count the structure sub-entry, so it is checked here
        // separately, and only for its dictionary.
        if (entry->hasSubEntry255()) {
            EXPECT_EQ(&entry->findSubEntry(255)->getParentOd(), &od);
        }
    }
}

TEST(ObjectDictionaryCore, CopiesAreDeepAndIndependent) {
    // The source includes entries at 0x0000 and 0xFFFF, the two ends of the index range, plus a
    // structure sub-entry with its own default.
    ObjectDictionaryCore source(deviceBinding(0x00010002));
    source.setXmlFileName("source.xml");
    ObjectEntryCore& record = addRecord(source, 0x2000, 2);
    record.findSubEntry(1)->addDefaultValue("", "1");
    record.setSubEntry255("", T::Unsigned32, Sdo::ReadOnly, Pdo::No).addDefaultValue("", "1801");
    addRecord(source, 0xFFFF, 1);
    addRecord(source, 0x0000, 1);

    ObjectDictionaryCore copy(source);
    // bound is a copy of source that takes a new binding, handle 0x00030004, in place of the
    // source's.
    ObjectDictionaryCore bound(deviceBinding(0x00030004), source);

    // Changing the source leaves the copies as they were.
    record.findSubEntry(1)->addDefaultValue("DevA", "2");
    record.addSubEntry("late", T::Unsigned8, Sdo::ReadOnly, Pdo::No);
    addRecord(source, 0x3000, 1);
    source.setXmlFileName("changed.xml");

    // Both copies still have the three original entries, two sub-entries on the record, one
    // default value and the structure default 1801, and none of the later additions.
    for (ObjectDictionaryCore* od : {&copy, &bound}) {
        expectOwnedBy(*od);
        EXPECT_EQ(od->getEntryCount(), 3u);
        EXPECT_EQ(od->getXmlFileName().getResult(), "source.xml");
        ObjectEntryCore* entry = od->findEntry(0x2000);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getSubEntryCount(), 2u);
        EXPECT_EQ(entry->findSubEntry(1)->getDefaultValues().size(), 1u);
        ASSERT_TRUE(entry->hasSubEntry255());
        EXPECT_EQ(*entry->findSubEntry(255)->findDefaultValue(""), "1801");
        EXPECT_NE(od->findEntry(0xFFFF), nullptr);
        EXPECT_NE(od->findEntry(0x0000), nullptr);
    }
    // A plain copy keeps the source's handle.
    EXPECT_EQ(DeviceHandleAccess::value(copy.getDeviceHandle().getResult()), 0x00010002u);
    EXPECT_EQ(DeviceHandleAccess::value(bound.getDeviceHandle().getResult()), 0x00030004u);
}

TEST(ObjectDictionaryCore, AssignmentReplacesEverythingAndSurvivesSelfAssignment) {
    ObjectDictionaryCore unbound;
    addRecord(unbound, 0x2000, 1);

    ObjectDictionaryCore target(deviceBinding(7));
    target.setXmlFileName("old.xml");
    addRecord(target, 0x1000, 1);
    addRecord(target, 0x2001, 1);

    // Assigning through a reference to itself must leave the entries, the file name and the parent
    // pointers intact.
    ObjectDictionaryCore& self = target;
    target = self;
    EXPECT_EQ(target.getEntryCount(), 2u);
    EXPECT_EQ(target.getXmlFileName().getResult(), "old.xml");
    expectOwnedBy(target);

    // Assignment takes everything from the source, including its lack of a binding and of a file
    // name, unlike the constructor that takes a binding.
    target = unbound;
    EXPECT_EQ(target.getEntryCount(), 1u);
    EXPECT_NE(target.findEntry(0x2000), nullptr);
    EXPECT_FALSE(target.getCommDescriptor().has_value());
    EXPECT_TRUE(target.getXmlFileName().hasError());
    expectOwnedBy(target);
}

TEST(ObjectDictionaryCore, CompatibilityNeedsTheExactVariantOfEntry100A) {
    ObjectDictionaryCore od;
    // Only DevA with FW1 matches. The comparison is case-sensitive in both strings, a trailing
    // space breaks it, and neither DevB nor the empty name matches FW1.
    ObjectEntryCore& version =
        od.createObjectEntry(0x100A, "Firmware", false, T::VisibleString, ObjectCode::Var, ObjectSaveable::No);
    ObjectSubEntryCore& value = version.addSubEntry("", T::VisibleString, Sdo::ReadOnly, Pdo::No);
    value.addDefaultValue("DevA", "FW1");
    value.addDefaultValue("", "FW2");
    const struct {
        const char* device;
        const char* firmware;
        bool compatible;
    } cases[] = {
        {"DevA", "FW1", true}, {"DevA", "fw1", false}, {"DevB", "FW1", false}, {"", "FW1", false},
        {"DevA", "", false},   {"DevA", "FW1 ", false}, {"devA", "FW1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(od.isCompatibleWithDevice(c.device, c.firmware), c.compatible) << c.device << "/" << c.firmware;
    }
    // Checking compatibility adds no sub-entries.
    EXPECT_EQ(version.getSubEntryCount(), 1u);

    ObjectDictionaryCore withoutSubEntries;
    withoutSubEntries.createObjectEntry(0x100A, "", false, T::VisibleString, ObjectCode::Var, ObjectSaveable::No);
    // An 0x100A entry without a sub-entry, or no 0x100A entry at all, is not compatible with DevA
    // and FW1.
    EXPECT_FALSE(withoutSubEntries.isCompatibleWithDevice("DevA", "FW1"));
    EXPECT_FALSE(ObjectDictionaryCore().isCompatibleWithDevice("DevA", "FW1"));
}

// Entries at the ends of the index range and on both sides of the table's
// inner boundaries are found, their neighbours are not, and a copy keeps
// them in place.
TEST(ObjectDictionaryCore, EveryIndexHasItsOwnSlot) {
    const uint16_t indexes[] = {0x0000, 0x00FF, 0x0100, 0x1234, 0xFEFF, 0xFF00, 0xFFFF};
    ObjectDictionaryCore od;
    for (const uint16_t index : indexes) {
        addRecord(od, index, 1);
    }
    ObjectDictionaryCore copy(od);
    for (const ObjectDictionaryCore* dictionary : {&od, &copy}) {
        EXPECT_EQ(dictionary->getEntryCount(), std::size(indexes));
        size_t found = 0;
        // found must equal the number added, 7, so an entry that showed up in a second slot would
        // be counted twice.
        for (uint32_t index = 0; index < EntryTable::SLOT_COUNT; ++index) {
            const ObjectEntryCore* entry = dictionary->findEntry(static_cast<uint16_t>(index));
            if (entry != nullptr) {
                ++found;
                EXPECT_EQ(entry->getIndex(), index);
                EXPECT_EQ(&entry->getParent(), dictionary);
            }
        }
        EXPECT_EQ(found, std::size(indexes));
    }
}

// Address space and resident set of this process, in bytes.
void memoryInUse(long& virtualBytes, long& residentBytes) {
    long virtualPages = 0;
    long residentPages = 0;
    // /proc/self/statm starts with the total program size and the resident set, both in pages; if
    // it cannot be read, both stay 0.
    std::ifstream("/proc/self/statm") >> virtualPages >> residentPages;
    // Multiplying by the page size gives bytes; with 4 KiB pages, 1000 pages are 4,096,000 bytes.
    virtualBytes = virtualPages * sysconf(_SC_PAGESIZE);
    residentBytes = residentPages * sysconf(_SC_PAGESIZE);
}

// Every device carries a dictionary, and a full device table holds 16384:
// an empty one must cost neither its table's memory nor its address space
// (reserving it would be refused under strict overcommit or an address-space
// limit).
TEST(ObjectDictionaryCore, EmptyDictionariesCostNeitherMemoryNorAddressSpace) {
    long virtualBefore = 0;
    long residentBefore = 0;
    memoryInUse(virtualBefore, residentBefore);
    std::vector<std::unique_ptr<ObjectDictionaryCore>> dictionaries;
    // Each round adds a bound dictionary and a copy of it, so both building and copying an empty
    // dictionary are measured, across 200 instances.
    for (int i = 0; i < 100; ++i) {
        dictionaries.push_back(std::make_unique<ObjectDictionaryCore>(deviceBinding(i)));
        dictionaries.push_back(std::make_unique<ObjectDictionaryCore>(*dictionaries.back()));
    }
    long virtualAfter = 0;
    long residentAfter = 0;
    memoryInUse(virtualAfter, residentAfter);
    // 200 touched tables would take 100 MiB; 16 KiB of address space each
    // is 3.2 MiB.
    EXPECT_LT(residentAfter - residentBefore, 8L * 1024 * 1024);
    EXPECT_LT(virtualAfter - virtualBefore, 200L * 16 * 1024);
}

} // namespace
} // namespace kvc
