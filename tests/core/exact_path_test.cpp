// Which path texts reach the system as they are spelled: a NUL would cut the
// path short. Every other byte is part of a name, UTF-8 or not: the names of
// legacy encodings that C++ callers hand over hold any byte but NUL.
#include <string>

#include <gtest/gtest.h>

#include "core/exact_path.hpp"

namespace kvc {
namespace {

TEST(ExactPath, RefusesNulOnly) {
    const struct {
        std::string path;
        bool exact;
    } cases[] = {
        {"", true},
        {"/tmp/fw.bin", true},
        {"C:\\od\\\xC3\xA9t\xC3\xA9.xml", true},
        {"\xF0\x9F\x98\x80.bin", true},           // outside the Basic Multilingual Plane
        {"latin1 \xE9t\xE9.bin", true},           // bytes of a code page, no UTF-8
        // Legacy names whose bytes look like a surrogate in UTF-8 (ED A0..BF
        // 80..BF): "Документи компанії" in code page 1251, "機器ｹｰﾌﾞﾙ" in
        // 932, "Así – 2020" (a no-break space before the dash) in 1252, and
        // "懋德" in GBK.
        {"\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE8 \xEA\xEE\xEC\xEF\xE0\xED\xB3\xBF", true},
        {"\x8B\x40\x8A\xED\xB9\xB0\xCC\xDE\xD9", true},
        {"As\xED\xA0\x96 2020", true},
        {"\xED\xAE\xB5\xC2", true},
        {"fw\xED\xA0\x80.bin", true},
        {std::string("fw.bin\0.not-this", 16), false},
        {std::string("\0", 1), false},
        {std::string("fw.bin\0", 7), false},
        {std::string("fw\xED\xA0\x80\0.bin", 10), false}, // the Java binding's unpaired surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isExactPath(c.path), c.exact) << ::testing::PrintToString(c.path);
    }
}

} // namespace
} // namespace kvc
