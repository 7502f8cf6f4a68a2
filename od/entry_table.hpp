#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "od/od_entry_core.hpp"

namespace kvc {

// The 65536 entry slots of a dictionary, one per 16-bit index, so that a
// look-up is one indexed access. The slots live in zeroed pages from the
// system: every device carries a dictionary, and the pages of a table that is
// never written cost no resident memory. Owns the entries it holds.
class EntryTable {
public:
    static constexpr size_t SLOT_COUNT = 65536;

    // All slots empty. Throws std::bad_alloc when the system has no memory.
    EntryTable();
    ~EntryTable();
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    // The entry in the slot; null when it is empty.
    ObjectEntryCore* get(uint16_t index) const { return slots[index]; }
    // Stores the entry in an empty slot and takes it over.
    void put(uint16_t index, std::unique_ptr<ObjectEntryCore> entry);
    // Number of occupied slots.
    size_t count() const { return used; }
    void swap(EntryTable& other) noexcept;

private:
    ObjectEntryCore** slots;
    size_t used = 0;
};

} // namespace kvc
