/*
 * Checks the shared invalidObject instances of the object dictionary, which answer every query
 * with a fixed error code and text or an empty value. The invalid dictionary hands back the
 * invalid entry and sub-entry objects by reference, and those report empty names, zero indexes and
 * "Invalid object" errors. expectError bundles the three checks each Result gets.
 */
#include <gtest/gtest.h>

#include "kelvora/core/object_dictionary.hpp"

using namespace kvc;

namespace {
// Each of these errors must also carry an extended error code of 0.
void expectError(const Result& r, KvcErrorCode code, const char* text) {
    EXPECT_EQ(r.getErrorCode(), code);
    EXPECT_EQ(r.getError(), text);
    EXPECT_EQ(r.getExErrorCode(), 0u);
}
} // namespace

TEST(NullFacades, DictionaryAnswers) {
    ObjectDictionary& dictionary = ResultObjectDictionary::invalidObject;
    auto handle = dictionary.getDeviceHandle();
    EXPECT_EQ(handle.getErrorCode(), KvcErrorCode::GeneralError);
    EXPECT_EQ(handle.getError(), "Dictionary is not assigned");
    // The handle in the failed result equals a default-constructed one.
    EXPECT_TRUE(handle.getResult().equals(DeviceHandle()));

    auto name = dictionary.getXmlFileName();
    EXPECT_EQ(name.getErrorCode(), KvcErrorCode::ResourceNotFound);
    EXPECT_EQ(name.getError(), "File name not present.");

    auto object = dictionary.getObject(OdIndex(0x1000, 0));
    EXPECT_EQ(object.getErrorCode(), KvcErrorCode::ODDoesNotExist);
    // Compared by address: the result refers to the one shared invalid sub-entry, not a copy of
    // it.
    EXPECT_EQ(&object.getResult(), &ResultObjectSubEntry::invalidObject);
    auto entry = dictionary.getObjectEntry(0x1000);
    EXPECT_EQ(&entry.getResult(), &ResultObjectEntry::invalidObject);

    const auto missing = KvcErrorCode::ODDoesNotExist;
    expectError(dictionary.readNumber(OdIndex()), missing, "Object doesn't exist");
    expectError(dictionary.readString(OdIndex()), missing, "Object doesn't exist");
    expectError(dictionary.readBytes(OdIndex()), missing, "Object doesn't exist");
    expectError(dictionary.writeNumber(OdIndex(), 1), missing, "Object doesn't exist");
    expectError(dictionary.writeBytes(OdIndex(), {1}), missing, "Object doesn't exist");
    expectError(dictionary.readNumberArray(0), missing, "Object doesn't exist");
}

TEST(NullFacades, EntryAndSubEntryAnswers) {
    ObjectEntry& entry = ResultObjectEntry::invalidObject;
    EXPECT_EQ(entry.getName(), "");
    EXPECT_TRUE(entry.getPrivate());
    EXPECT_EQ(entry.getIndex(), 0);
    EXPECT_EQ(entry.getDataType(), ObjectEntryDataType::Invalid);
    EXPECT_EQ(entry.getObjectCode(), ObjectCode::Null);
    EXPECT_EQ(entry.getObjectSaveable(), ObjectSaveable::Unknown);
    EXPECT_EQ(entry.getMaxSubIndex(), 0);
    // An invalid entry returns ObjectEntry's own invalid sub-entry for any sub-index. It is a
    // different object from ResultObjectSubEntry's, though both answer alike.
    ObjectSubEntry& sub = entry.getSubEntry(5);
    EXPECT_EQ(&sub, &ObjectEntry::invalidObject);
    EXPECT_NE(&sub, &ResultObjectSubEntry::invalidObject);

    EXPECT_EQ(sub.getName(), "");
    EXPECT_EQ(sub.getSubIndex(), 0);
    EXPECT_EQ(sub.getSdoAccess(), ObjectSdoAccessAttribute::NoAccess);
    EXPECT_EQ(sub.getPdoAccess(), ObjectPdoAccessAttribute::No);
    EXPECT_EQ(sub.getBitLength(), 0u);
    EXPECT_TRUE(sub.getDefaultValues().empty());
    expectError(sub.getDefaultValueAsNumeric("x"), KvcErrorCode::InvalidArgument, "No default value");
    expectError(sub.getDefaultValueAsString(""), KvcErrorCode::InvalidArgument, "No default value");
    expectError(sub.readNumber(), KvcErrorCode::ODDoesNotExist, "Invalid object");
    expectError(sub.readString(), KvcErrorCode::ODDoesNotExist, "Invalid object");
    expectError(sub.readBytes(), KvcErrorCode::ODDoesNotExist, "Invalid object");
    expectError(sub.writeNumber(1), KvcErrorCode::ODDoesNotExist, "Invalid object");
    expectError(sub.writeBytes({}), KvcErrorCode::ODDoesNotExist, "Invalid object");
    // Reached through the Result-level invalid entry, the same text comes back.
    EXPECT_EQ(ResultObjectEntry::invalidObject.getSubEntry(5).readNumber().getError(), "Invalid object");
}
