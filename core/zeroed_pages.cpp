// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/zeroed_pages.hpp"

#include <new>
#include <sys/mman.h>

namespace kvc {

void* allocateZeroedPages(size_t bytes) {
    void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return address;
}

void releaseZeroedPages(void* address, size_t bytes) {
    if (address != nullptr) {
        ::munmap(address, bytes);
    }
}

} // namespace kvc
