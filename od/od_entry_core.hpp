#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "od/od_core_interfaces.hpp"
#include "od/od_sub_entry_core.hpp"

namespace kvc {

// One object of a dictionary: its description and its sub-entries, held
// contiguously so that the position of a sub-entry is its sub-index, plus the
// object-structure sub-entry at sub-index 255 once it is known.
class ObjectEntryCore : public IObjectEntryCore {
public:
    // No sub-entries. Throws InvalidArgumentException "Invalid object code"
    // (602) for object code Null.
    ObjectEntryCore(IObjectDictionaryCore& parent, uint16_t index, const std::string& name, bool isPrivate,
                    ObjectEntryDataType dataType, ObjectCode objectCode, ObjectSaveable saveable);
    // Copy of every field and sub-entry, owned by the given dictionary.
    ObjectEntryCore(IObjectDictionaryCore& parent, const ObjectEntryCore& other);
    ObjectEntryCore(const ObjectEntryCore&) = delete;
    ObjectEntryCore& operator=(const ObjectEntryCore&) = delete;

    std::string getName() const override { return name; }
    bool getPrivate() const override { return isPrivate; }
    uint16_t getIndex() const override { return index; }
    ObjectEntryDataType getDataType() const override { return dataType; }
    ObjectCode getObjectCode() const override { return objectCode; }
    ObjectSaveable getObjectSaveable() const override { return saveable; }
    // Number of sub-entries minus one; 255 for an entry without sub-entries.
    uint8_t getMaxSubIndex() const override;
    // The sub-entry, or ObjectEntry::invalidObject when there is none.
    ObjectSubEntry& getSubEntry(uint8_t subIndex) override;
    IObjectDictionaryCore& getParent() const override { return *parent; }

    // Appends the sub-entry with the next sub-index; the reference stays
    // valid until the next one is added. Throws InvalidArgumentException
    // (602) "Entry already have maximum sub entries" past sub-index 254, and
    // "Entry can't have more than one sub entry" for a second sub-entry of a
    // Deftype or Var entry.
    ObjectSubEntryCore& addSubEntry(const std::string& name, ObjectEntryDataType dataType,
                                    ObjectSdoAccessAttribute sdoAccess, ObjectPdoAccessAttribute pdoAccess);
    // Sets the object-structure sub-entry (sub-index 255), replacing any.
    ObjectSubEntryCore& setSubEntry255(const std::string& name, ObjectEntryDataType dataType,
                                       ObjectSdoAccessAttribute sdoAccess, ObjectPdoAccessAttribute pdoAccess);

    // The sub-entry at the sub-index (255: the object-structure one); null
    // when there is none.
    ObjectSubEntryCore* findSubEntry(uint8_t subIndex);
    const ObjectSubEntryCore* findSubEntry(uint8_t subIndex) const;
    size_t getSubEntryCount() const { return subEntries.size(); }
    bool hasSubEntry255() const { return subEntry255.has_value(); }

private:
    static constexpr size_t MAX_SUB_ENTRIES = 255; // sub-indexes 0 to 254

    IObjectDictionaryCore* parent;
    std::string name;
    bool isPrivate;
    uint16_t index;
    ObjectEntryDataType dataType;
    ObjectCode objectCode;
    ObjectSaveable saveable;
    std::vector<ObjectSubEntryCore> subEntries;
    std::optional<ObjectSubEntryCore> subEntry255;
};

} // namespace kvc
