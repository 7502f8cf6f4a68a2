/*
 * Pages and the directory are made on demand and filled with nulls before a release store
 * publishes them. Readers use acquire loads, so a pointer they find points to a fully built
 * object. The destructor walks every page and deletes each stored entry with it.
 */
#include "od/entry_table.hpp"

namespace kvc {

EntryTable::Page::Page() {
    for (auto& slot : slots) {
        slot.store(nullptr, std::memory_order_relaxed);
    }
}

EntryTable::Directory::Directory() {
    for (auto& page : pages) {
        page.store(nullptr, std::memory_order_relaxed);
    }
}

EntryTable::~EntryTable() {
    // Relaxed loads are enough here because a table being destroyed has no readers left.
    Directory* pages = directory.load(std::memory_order_relaxed);
    if (pages == nullptr) {
        return;
    }
    for (auto& pageSlot : pages->pages) {
        Page* page = pageSlot.load(std::memory_order_relaxed);
        if (page == nullptr) {
            continue;
        }
        for (auto& slot : page->slots) {
            delete slot.load(std::memory_order_relaxed);
        }
        delete page;
    }
    delete pages;
}

void EntryTable::put(uint16_t index, std::unique_ptr<ObjectEntryCore> entry) {
    // Only the one writer stores, so its own loads need no ordering; the
    // stores publish what readers then reach.
    Directory* pages = directory.load(std::memory_order_relaxed);
    if (pages == nullptr) {
        pages = new Directory();
        directory.store(pages, std::memory_order_release);
    }
    // Index 0x1234 lands on page 0x12 and slot 0x34.
    std::atomic<Page*>& pageSlot = pages->pages[index / PAGE_SLOTS];
    Page* page = pageSlot.load(std::memory_order_relaxed);
    if (page == nullptr) {
        page = new Page();
        pageSlot.store(page, std::memory_order_release);
    }
    // The release store comes after the entry is fully built, so a reader that loads this pointer
    // sees the whole entry.
    page->slots[index % PAGE_SLOTS].store(entry.release(), std::memory_order_release);
    // The count is raised only after the store, so count can briefly lag behind what readers find.
    used.fetch_add(1, std::memory_order_relaxed);
}

void EntryTable::swap(EntryTable& other) noexcept {
    Directory* mine = directory.load(std::memory_order_relaxed);
    // Plain relaxed exchanges of both fields; neither table may be read or written while this
    // runs.
    directory.store(other.directory.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.directory.store(mine, std::memory_order_relaxed);
    const size_t myCount = used.load(std::memory_order_relaxed);
    used.store(other.used.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.used.store(myCount, std::memory_order_relaxed);
}

} // namespace kvc
