#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "od/od_entry_core.hpp"

namespace kvc {

// The 65536 entry slots of a dictionary, one per 16-bit index, so that a
// look-up is a fixed number of indexed accesses. The slots come in pages of
// 256 that appear with their first entry, under a directory that appears
// with the first page: every device carries a dictionary, and an empty one
// must cost next to nothing. Owns the entries it holds.
//
// One writer at a time may add entries while others read: an entry is
// stored only once it is complete, and a reader that finds it sees all of
// it.
class EntryTable {
public:
    static constexpr size_t SLOT_COUNT = 65536;

    EntryTable() = default;
    ~EntryTable();
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    // The entry in the slot; null when it is empty.
    ObjectEntryCore* get(uint16_t index) const {
        const Directory* pages = directory.load(std::memory_order_acquire);
        if (pages == nullptr) {
            return nullptr;
        }
        const Page* page = pages->pages[index / PAGE_SLOTS].load(std::memory_order_acquire);
        return page == nullptr ? nullptr : page->slots[index % PAGE_SLOTS].load(std::memory_order_acquire);
    }
    // Stores the entry in an empty slot and takes it over. Throws
    // std::bad_alloc when its page cannot be made; the entry is then deleted.
    void put(uint16_t index, std::unique_ptr<ObjectEntryCore> entry);
    // Number of occupied slots.
    size_t count() const { return used.load(std::memory_order_relaxed); }
    // Calls visit(entry) for every entry, in the order of the indexes.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        const Directory* pages = directory.load(std::memory_order_acquire);
        for (size_t p = 0; pages != nullptr && p < PAGE_COUNT; ++p) {
            const Page* page = pages->pages[p].load(std::memory_order_acquire);
            for (size_t s = 0; page != nullptr && s < PAGE_SLOTS; ++s) {
                if (const ObjectEntryCore* entry = page->slots[s].load(std::memory_order_acquire)) {
                    visit(*entry);
                }
            }
        }
    }
    // Not safe against readers: only for tables nobody else looks at.
    void swap(EntryTable& other) noexcept;

private:
    static constexpr size_t PAGE_SLOTS = 256;
    static constexpr size_t PAGE_COUNT = SLOT_COUNT / PAGE_SLOTS;

    struct Page {
        std::atomic<ObjectEntryCore*> slots[PAGE_SLOTS];
        Page();
    };
    struct Directory {
        std::atomic<Page*> pages[PAGE_COUNT];
        Directory();
    };

    std::atomic<Directory*> directory{nullptr};
    std::atomic<size_t> used{0};
};

} // namespace kvc
