// The dictionary model's own interfaces continue the facades' tables: an
// entry reaches its dictionary, and a sub-entry its entry, through them.

#include <gtest/gtest.h>

#include "od/od_core_interfaces.hpp"
#include "fixtures/vtable_slot.hpp"

using namespace kvc;
using kvtest::vtableSlot;

TEST(OdCoreInterfaces, SlotsFollowTheFacades) {
    // ObjectDictionary ends with readNumberArray in slot 11.
    EXPECT_EQ(vtableSlot(&IObjectDictionaryCore::getCommDescriptor), 12);
    // ObjectEntry ends with getSubEntry in slot 9.
    EXPECT_EQ(vtableSlot(&IObjectEntryCore::getParent), 10);
}
