/*
 * Implements the dictionary entry: constructors that reject object code Null or deep-copy another
 * entry under a new parent, look-up of sub-entries by sub-index, and appending or setting them.
 * Ordinary sub-entries sit in a vector whose position is their sub-index, so appending always
 * happens at the current size. The sub-entry at sub-index 255 is held separately through an atomic
 * pointer that is stored with release and loaded with acquire, so a reader that finds it also sees
 * it complete.
 */
#include "od/od_entry_core.hpp"

#include "core/velquor_exception.hpp"

namespace kvc {

namespace {

constexpr uint8_t STRUCTURE_SUB_INDEX = 255;

} // namespace

ObjectEntryCore::ObjectEntryCore(IObjectDictionaryCore& parent, uint16_t index, const std::string& name,
                                 bool isPrivate, ObjectEntryDataType dataType, ObjectCode objectCode,
                                 ObjectSaveable saveable)
    : parent(&parent), name(name), isPrivate(isPrivate), index(index), dataType(dataType), objectCode(objectCode),
      saveable(saveable) {
    if (objectCode == ObjectCode::Null) {
        throw InvalidArgumentException("Invalid object code");
    }
}

ObjectEntryCore::ObjectEntryCore(IObjectDictionaryCore& parent, const ObjectEntryCore& other)
    : parent(&parent), name(other.name), isPrivate(other.isPrivate), index(other.index), dataType(other.dataType),
      objectCode(other.objectCode), saveable(other.saveable) {
    subEntries.reserve(other.subEntries.size());
    // Sub-entries are copied in order, so each keeps its position and thus its sub-index, and each
    // copy refers to this entry rather than to the source.
    for (const auto& subEntry : other.subEntries) {
        subEntries.emplace_back(*this, subEntry);
    }
    // The structure sub-entry is copied only when the source has one, and the copy is complete
    // before it is stored.
    if (const ObjectSubEntryCore* structure = other.subEntry255.load(std::memory_order_acquire)) {
        subEntry255.store(new ObjectSubEntryCore(*this, *structure), std::memory_order_release);
    }
}

ObjectEntryCore::~ObjectEntryCore() {
    // The entry owns the structure sub-entry and deletes it here; the ordinary sub-entries go with
    // the vector.
    delete subEntry255.load(std::memory_order_relaxed);
}

uint8_t ObjectEntryCore::getMaxSubIndex() const {
    // Wraps to 255 for an entry without sub-entries, as callers expect.
    return static_cast<uint8_t>(subEntries.size() - 1);
}

ObjectSubEntry& ObjectEntryCore::getSubEntry(uint8_t subIndex) {
    ObjectSubEntryCore* subEntry = findSubEntry(subIndex);
    if (subEntry == nullptr) {
        return ObjectEntry::invalidObject;
    }
    return *subEntry;
}

ObjectSubEntryCore* ObjectEntryCore::findSubEntry(uint8_t subIndex) {
    // Reuses the const look-up and casts constness away, which is valid because this entry is not
    // const.
    return const_cast<ObjectSubEntryCore*>(static_cast<const ObjectEntryCore*>(this)->findSubEntry(subIndex));
}

const ObjectSubEntryCore* ObjectEntryCore::findSubEntry(uint8_t subIndex) const {
    if (subIndex == STRUCTURE_SUB_INDEX) {
        return subEntry255.load(std::memory_order_acquire);
    }
    // With three sub-entries, sub-index 2 yields the third one, and sub-indexes 3 to 254 yield
    // null.
    return subIndex < subEntries.size() ? &subEntries[subIndex] : nullptr;
}

ObjectSubEntryCore& ObjectEntryCore::addSubEntry(const std::string& name, ObjectEntryDataType dataType,
                                                 ObjectSdoAccessAttribute sdoAccess,
                                                 ObjectPdoAccessAttribute pdoAccess) {
    if (subEntries.size() >= MAX_SUB_ENTRIES) {
        throw InvalidArgumentException("Entry already have maximum sub entries");
    }
    // Deftype and Var entries hold a single value, so only sub-index 0 can be added to them.
    const bool singleValued = objectCode == ObjectCode::Deftype || objectCode == ObjectCode::Var;
    if (singleValued && !subEntries.empty()) {
        throw InvalidArgumentException("Entry can't have more than one sub entry");
    }
    // The new sub-index is the current count, 0 for the first sub-entry, and the size check above
    // keeps it at 254 at most.
    const auto subIndex = static_cast<uint8_t>(subEntries.size());
    return subEntries.emplace_back(*this, name, subIndex, dataType, sdoAccess, pdoAccess);
}

ObjectSubEntryCore& ObjectEntryCore::setSubEntry255(std::unique_ptr<ObjectSubEntryCore> subEntry) {
    // The reference is taken before ownership passes to the atomic pointer; the exchange publishes
    // the new sub-entry and hands back the previous one for deletion.
    ObjectSubEntryCore& set = *subEntry;
    delete subEntry255.exchange(subEntry.release(), std::memory_order_acq_rel);
    return set;
}

ObjectSubEntryCore& ObjectEntryCore::setSubEntry255(const std::string& name, ObjectEntryDataType dataType,
                                                    ObjectSdoAccessAttribute sdoAccess,
                                                    ObjectPdoAccessAttribute pdoAccess) {
    return setSubEntry255(
        std::make_unique<ObjectSubEntryCore>(*this, name, STRUCTURE_SUB_INDEX, dataType, sdoAccess, pdoAccess));
}

} // namespace kvc
