#pragma once

#include <cstddef>

namespace kvc {

// Zero-filled memory taken straight from the system in whole pages, so that
// pages never written cost no resident memory. Throws std::bad_alloc when the
// system refuses.
void* allocateZeroedPages(size_t bytes);
// Gives back memory of allocateZeroedPages with the same size; null is ignored.
void releaseZeroedPages(void* address, size_t bytes);

} // namespace kvc
