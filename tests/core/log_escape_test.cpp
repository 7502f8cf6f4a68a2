/*
 * Tests kvlog::escaped, which writes a text's control characters as escapes when formatted, then
 * checks that dictionary file names and device names reach the core log with their line ends
 * escaped.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "core/log_escape.hpp"
#include "core_log_capture.hpp"
#include "fixtures/temp_folder.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "od/od_library_core.hpp"

namespace {

TEST(LogEscape, ControlCharactersAreWrittenAsEscapes) {
    // Newline, carriage return and tab get their letter escapes, other control bytes and 0x7F get
    // \x with two upper-case hex digits, and backslashes and UTF-8 bytes pass through unchanged.
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain name.xml", "plain name.xml"},
        {"two\nlines", "two\\nlines"},
        {"carriage\rreturn\r\n", "carriage\\rreturn\\r\\n"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"\x01\x1f", "\\x01\\x1F"},
        // Not control characters: kept as they are.
        {"C:\\folder\\file", "C:\\folder\\file"},
        {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::format("[{}]", kvlog::escaped(c.text)), "[" + c.logged + "]") << c.logged;
    }
}

// A name from a dictionary folder and a device's name, each with a line end
// and a forged record after it, logged while a dictionary is searched.
TEST(LogEscape, NamesFromOutsideCannotForgeLogLines) {
    const std::string forged = "[00:00:00.000000] [E] forged";
    kvtest::TempFolder folder("kv_log_escape");
    folder.write("dictionary\n" + forged + ".xml",
                 "<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
                 "<defaultValue variant='DevA'>FW1</defaultValue></subEntry></entry></objectDictionary>");
    kvtest::CoreLogCapture log;
    kvc::OdLibraryCore library(*getKelvoraAccessor());

    // The first lookup loads the file, the second finds it already loaded and the third asks for a
    // device whose name and firmware hold line ends, so each of those log paths writes a name from
    // outside.
    const auto found = library.findLoadedOrFindAndLoadCompatibleObjectDictionary("DevA", "FW1", folder.path().string());
    ASSERT_FALSE(found.hasError()) << found.getError();
    library.findLoadedOrFindAndLoadCompatibleObjectDictionary("DevA", "FW1", folder.path().string());
    library.findLoadedOrFindAndLoadCompatibleObjectDictionary("Dev\r\n" + forged, "FW\n" + forged,
                                                             folder.path().string());

    for (std::string line : log.lines()) {
        ASSERT_FALSE(line.empty());
        line.pop_back(); // the line end the pattern adds
        // With the pattern's own line end removed, no CR or LF may remain, so every forged record
        // stayed inside the line that carried it.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    // The newline in the file name appears in the log as a backslash followed by n.
    const std::string file = "\"" + folder.path().string() + "/dictionary\\n" + forged + ".xml\"";
    EXPECT_TRUE(log.has("Trying to map the file " + file));
    EXPECT_TRUE(log.has("Loaded compatible with device DevA (firmware: FW1) Object Dictionary from the file " + file));
    EXPECT_TRUE(log.has("Found loaded from the file " + file));
    EXPECT_TRUE(log.has("device Dev\\r\\n" + forged + " (firmware: FW\\n" + forged + ")"));
}

} // namespace
