#include "od/entry_table.hpp"

#include <utility>

#include "core/zeroed_pages.hpp"

namespace kvc {

namespace {

constexpr size_t TABLE_BYTES = EntryTable::SLOT_COUNT * sizeof(ObjectEntryCore*);

} // namespace

// Zeroed pages read as null pointers on every platform the library supports.
EntryTable::EntryTable() : slots(static_cast<ObjectEntryCore**>(allocateZeroedPages(TABLE_BYTES))) {}

EntryTable::~EntryTable() {
    // An empty table is never walked, so its pages stay untouched.
    for (size_t i = 0; used != 0 && i < SLOT_COUNT; ++i) {
        if (slots[i] != nullptr) {
            delete slots[i];
            --used;
        }
    }
    releaseZeroedPages(slots, TABLE_BYTES);
}

void EntryTable::put(uint16_t index, std::unique_ptr<ObjectEntryCore> entry) {
    slots[index] = entry.release();
    ++used;
}

void EntryTable::swap(EntryTable& other) noexcept {
    std::swap(slots, other.slots);
    std::swap(used, other.used);
}

} // namespace kvc
