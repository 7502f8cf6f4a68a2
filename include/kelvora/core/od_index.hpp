#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// An object address: 16-bit index and 8-bit sub-index.
class KV_API OdIndex {
public:
    OdIndex() = default;
    OdIndex(uint16_t index, uint8_t subIndex) : index(index), subIndex(subIndex) {}

    /// The index.
    uint16_t getIndex() const { return index; }
    /// The sub-index.
    uint8_t getSubIndex() const { return subIndex; }

    /// The address as text, such as "0x6040:0x00".
    std::string toString() const {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X:0x%02X", static_cast<unsigned>(index),
                      static_cast<unsigned>(subIndex));
        return text;
    }

private:
    uint16_t index = 0;
    uint8_t subIndex = 0;

    friend struct OdIndexLayout;
};

#if KV_CHECK_LAYOUT
struct OdIndexLayout {
    static_assert(sizeof(OdIndex) == 4, "layout shared with plug-ins");
    static_assert(offsetof(OdIndex, index) == 0, "layout shared with plug-ins");
    static_assert(offsetof(OdIndex, subIndex) == 2, "layout shared with plug-ins");
};
#endif

} // namespace kvc
