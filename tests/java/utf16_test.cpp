// The text conversions between the library's UTF-8 bytes and Java's UTF-16,
// including bytes that are not UTF-8 at all (device names, XML texts).

#include <gtest/gtest.h>

#include <string>

#include "core/exact_path.hpp"
#include "java/utf16.hpp"

namespace {

std::u16string toUtf16(const std::string& bytes) {
    return kvjava::utf8ToUtf16(bytes.data(), bytes.size());
}

std::string toUtf8(const std::u16string& text) {
    return kvjava::utf16ToUtf8(text.data(), text.size());
}

TEST(Utf16, ValidTextCrossesBothWays) {
    const std::string cases[] = {
        "", "plain ascii", std::string("nul\0inside", 10), "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80 smile", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(toUtf8(toUtf16(text)), text);
    }
    EXPECT_EQ(toUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
}

TEST(Utf16, EachIllFormedSequenceBecomesOneReplacement) {
    const struct {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},                   // never a UTF-8 byte
        {"\x80", u"\uFFFD"},                          // stray continuation byte
        {"\xC3", u"\uFFFD"},                          // cut at the end
        {"\xC3" "a", u"\uFFFDa"},                     // cut before a character
        {"\xF0\x9F\x98", u"\uFFFD"},                  // cut four-byte sequence: one unit
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                // overlong
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},      // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf16(c.bytes), c.expected) << "bytes of length " << c.bytes.size();
    }
}

// Every text gets U+FFFD; a path keeps the surrogate's own three bytes with a
// NUL after them, which the library refuses as a path, so that it never opens
// the file named with U+FFFD or with the three bytes alone (which a C++
// caller's legacy names hold). Pairs are characters like any other in both.
TEST(Utf16, UnpairedSurrogatesBecomeReplacementsOrAreMarkedInPaths) {
    using namespace std::string_literals;
    const struct {
        std::u16string text;
        std::string replaced;
        std::string kept;
    } cases[] = {
        {u"x\xD800y", "x\xEF\xBF\xBDy", "x\xED\xA0\x80\0y"s},
        {u"\xDC00", "\xEF\xBF\xBD", "\xED\xB0\x80\0"s},
        {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD", "\xED\xA0\xBD\0"s}, // high surrogate at the end
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB8\x80\0\xED\xA0\xBD\0"s}, // reversed pair
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                          // a pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf8(c.text), c.replaced);
        const std::string kept =
            kvjava::utf16ToUtf8(c.text.data(), c.text.size(), kvjava::LoneSurrogate::KeptWithNul);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(kvc::isExactPath(kept), kept == c.replaced) << "a kept surrogate is never a path";
    }
}

} // namespace
