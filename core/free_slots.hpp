#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace kvc {

// The index of the lowest set bit of a word that is not 0.
inline size_t lowestSetBit(uint64_t word) {
#if defined(_MSC_VER)
    unsigned long index = 0;
    _BitScanForward64(&index, word);
    return index;
#else
    return static_cast<size_t>(__builtin_ctzll(word));
#endif
}

// A set of slot indexes below `Slots` that names its lowest member in
// constant time: one bit per slot, and one summary bit per word of slots
// telling whether that word has any bit set. The device table keeps its free
// slots in one, since it reuses the lowest free slot first.
template <size_t Slots>
class FreeSlots {
    static constexpr size_t BITS = 64;
    static constexpr size_t WORDS = (Slots + BITS - 1) / BITS;
    static constexpr size_t SUMMARY_WORDS = (WORDS + BITS - 1) / BITS;
    static_assert(SUMMARY_WORDS <= 8, "the summary is walked whole for every look-up");

public:
    // `slot` must be below Slots.
    void insert(size_t slot) {
        const size_t word = slot / BITS;
        words[word] |= uint64_t{1} << (slot % BITS);
        summary[word / BITS] |= uint64_t{1} << (word % BITS);
    }

    void erase(size_t slot) {
        const size_t word = slot / BITS;
        words[word] &= ~(uint64_t{1} << (slot % BITS));
        if (words[word] == 0) {
            summary[word / BITS] &= ~(uint64_t{1} << (word % BITS));
        }
    }

    std::optional<size_t> lowest() const {
        for (size_t group = 0; group < SUMMARY_WORDS; ++group) {
            if (summary[group] != 0) {
                const size_t word = group * BITS + lowestSetBit(summary[group]);
                return word * BITS + lowestSetBit(words[word]);
            }
        }
        return std::nullopt;
    }

private:
    std::array<uint64_t, WORDS> words{};
    std::array<uint64_t, SUMMARY_WORDS> summary{};
};

} // namespace kvc
