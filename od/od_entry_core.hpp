#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "od/od_core_interfaces.hpp"
#include "od/od_sub_entry_core.hpp"

namespace kvc {

// One object of a dictionary: its description and its sub-entries, held
// contiguously so that the position of a sub-entry is its sub-index, plus the
// object-structure sub-entry at sub-index 255 once it is known. Once an entry
// is in a dictionary only that sub-entry may still appear; it appears whole,
// so readers need no lock.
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
    ~ObjectEntryCore() override;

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
    // Sets the object-structure sub-entry (sub-index 255), a complete one of
    // this entry at sub-index 255, replacing any; a replaced one is deleted,
    // so replacing is only for an entry nobody else looks at yet.
    ObjectSubEntryCore& setSubEntry255(std::unique_ptr<ObjectSubEntryCore> subEntry);
    // The same for a new sub-entry without default values.
    ObjectSubEntryCore& setSubEntry255(const std::string& name, ObjectEntryDataType dataType,
                                       ObjectSdoAccessAttribute sdoAccess, ObjectPdoAccessAttribute pdoAccess);

    // The sub-entry at the sub-index (255: the object-structure one); null
    // when there is none.
    ObjectSubEntryCore* findSubEntry(uint8_t subIndex);
    const ObjectSubEntryCore* findSubEntry(uint8_t subIndex) const;
    size_t getSubEntryCount() const { return subEntries.size(); }
    bool hasSubEntry255() const { return subEntry255.load(std::memory_order_acquire) != nullptr; }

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
    // Owned; stored with release once complete.
    std::atomic<ObjectSubEntryCore*> subEntry255{nullptr};
};

} // namespace kvc
