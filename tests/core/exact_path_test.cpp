// Which path texts reach the system as they are spelled: a NUL would cut the
// path short, and a surrogate in UTF-8-style bytes (how the Java binding
// keeps an unpaired one) would be read as another name. Everything else is a
// path, UTF-8 or not.
#include <string>

#include <gtest/gtest.h>

#include "core/exact_path.hpp"

namespace kvc {
namespace {

TEST(ExactPath, RefusesNulAndEncodedSurrogatesOnly) {
    const struct {
        std::string path;
        bool exact;
    } cases[] = {
        {"", true},
        {"/tmp/fw.bin", true},
        {"C:\\od\\\xC3\xA9t\xC3\xA9.xml", true},
        {"\xF0\x9F\x98\x80.bin", true},           // outside the Basic Multilingual Plane
        {"\xED\x9F\xBF.bin", true},               // U+D7FF, just below the surrogates
        {"\xEE\x80\x80.bin", true},               // U+E000, just above them
        {"latin1 \xE9t\xE9.bin", true},           // bytes of a code page, no UTF-8
        {"\xED\xA0", true},                       // cut short: no surrogate
        {"\xED\xA0" "a", true},
        {std::string("fw.bin\0.not-this", 16), false},
        {std::string("\0", 1), false},
        {std::string("fw.bin\0", 7), false},
        {"fw\xED\xA0\x80.bin", false},            // U+D800
        {"fw\xED\xBF\xBF", false},                // U+DFFF at the end
        {"\xED\xB0\x80", false},                  // U+DC00
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isExactPath(c.path), c.exact) << ::testing::PrintToString(c.path);
    }
}

} // namespace
} // namespace kvc
