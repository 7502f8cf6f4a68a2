#include <cstring>

#include "kelvora/platform/guid.hpp"

int IsSameGUID(const _GUID* a, const _GUID* b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    // Four 32-bit words; memcpy because a caller's record may be unaligned.
    uint32_t wordsA[4];
    uint32_t wordsB[4];
    std::memcpy(wordsA, a, sizeof(wordsA));
    std::memcpy(wordsB, b, sizeof(wordsB));
    return (wordsA[0] == wordsB[0] && wordsA[1] == wordsB[1] && wordsA[2] == wordsB[2] && wordsA[3] == wordsB[3])
               ? 1
               : 0;
}
