/*
 * Checks mayBeCompatible, which scans the raw text of an object dictionary for a defaultValue
 * element whose quoted attribute equals a device name and whose text is that device's firmware.
 * Each table row goes through expectAnswers. It asks both mayBeCompatible and the fixture's
 * reference implementation, so a row that disagrees with the reference shows up as a wrong row
 * rather than a wrong scanner. The first table keeps the default device and firmware and varies
 * the markup. The second varies the device and firmware bytes themselves.
 */
#include <string>

#include <gtest/gtest.h>

#include "fixtures/raw_compatibility_reference.hpp"
#include "od/raw_compatibility_check.hpp"

namespace kvc {
namespace {

// The root opening tag, matched exactly: the cases show that no occurrence counts without it, with
// it in another letter case, or before it.
const std::string ROOT = "<objectDictionary>";

// One row: a label for the failure trace, the text that is scanned, and the answer both
// implementations must give.
struct Case {
    const char* what;
    std::string text;
    bool fits;
};

// Device and firmware default to the values the first table is written for; SCOPED_TRACE puts the
// row's label on either failure.
void expectAnswers(const Case& c, const std::string& device = "Dev", const std::string& firmware = "FW1") {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mayBeCompatible(c.text, device, firmware), c.fits) << c.text;
    EXPECT_EQ(kvtest::referenceMayBeCompatible(c.text, device, firmware), c.fits) << "the case itself is wrong";
}

TEST(RawCompatibilityCheck, AcceptsOnlyTheVariantOfADefaultValueHoldingTheFirmware) {
    // Two rows are worth tracing. In 'a later occurrence fits', the first element's FW0 fails but
    // the scan goes on to the second. In 'occurrences sharing one '>'', both 'Dev' values lie in
    // one tag and end at the same '>' before FW1.
    const Case cases[] = {
        {"plain", ROOT + "<defaultValue variant='Dev'>FW1</defaultValue>", true},
        {"blanks everywhere they may be",
         ROOT + "<defaultValue\n\tvariant \r= \x01'Dev' x='y' >\n FW1 \t</defaultValue>", true},
        {"tags in other letter cases", ROOT + "<DEFAULTVALUE variant='Dev'>FW1</DefaultVALUE>", true},
        {"any attribute name", ROOT + "<defaultValue whatever='Dev'>FW1</defaultValue>", true},
        {"no root", "<defaultValue variant='Dev'>FW1</defaultValue>", false},
        {"root without its '>'", "<objectDictionary <defaultValue variant='Dev'>FW1</defaultValue>", false},
        {"root in another case", "<OBJECTDICTIONARY><defaultValue variant='Dev'>FW1</defaultValue>", false},
        {"variant before the root",
         "<defaultValue variant='Dev'>FW1</defaultValue>" + ROOT + "<defaultValue variant='X'>FW1</defaultValue>",
         false},
        {"double quotes", ROOT + "<defaultValue variant=\"Dev\">FW1</defaultValue>", false},
        {"no '='", ROOT + "<defaultValue variant 'Dev'>FW1</defaultValue>", false},
        {"other element", ROOT + "<defaultValues variant='Dev'>FW1</defaultValue>", false},
        {"tag glued to the attribute", ROOT + "<defaultValue/variant='Dev'>FW1</defaultValue>", false},
        {"a '<' nearer than the tag", ROOT + "<defaultValue a='<' variant='Dev'>FW1</defaultValue>", false},
        {"other firmware", ROOT + "<defaultValue variant='Dev'>FW2</defaultValue>", false},
        {"longer firmware", ROOT + "<defaultValue variant='Dev'>FW10</defaultValue>", false},
        {"firmware in another case", ROOT + "<defaultValue variant='Dev'>fw1</defaultValue>", false},
        {"longer device name", ROOT + "<defaultValue variant='DevX'>FW1</defaultValue>", false},
        {"no end tag", ROOT + "<defaultValue variant='Dev'>FW1<defaultValue>", false},
        {"a later occurrence fits",
         ROOT + "<defaultValue variant='Dev'>FW0</defaultValue><defaultValue variant='Dev'>FW1</defaultValue>", true},
        {"the tag of a later occurrence lies before its search",
         ROOT + "<defaultValue 'Dev' v='Dev'>FW1</defaultValue>", false},
        {"occurrences sharing one '>'", ROOT + "<defaultValue a='Dev' b='Dev'>FW1</defaultValue>", true},
        {"cut inside the value", ROOT + "<defaultValue variant='Dev'>FW", false},
        {"cut after the tag", ROOT + "<defaultValue", false},
    };
    for (const Case& c : cases) {
        expectAnswers(c);
    }
}

// Quotes inside the name, an empty name or firmware, blanks inside the
// firmware: the occurrences and the value are still found where they are.
TEST(RawCompatibilityCheck, NamesAndFirmwareOfAnyBytes) {
    // Rows carry their own device and firmware, since these are what vary here.
    const struct {
        std::string device;
        std::string firmware;
        std::string text;
        bool fits;
    } cases[] = {
        {"a'a", "FW1", ROOT + "<defaultValue v='a'a'a'>FW1</defaultValue>", true},
        {"a'a", "FW1", ROOT + "<defaultValue v='a'a'>FW1</defaultValue>", true},
        {"a'a", "FW1", ROOT + "<defaultValue v='a'>FW1</defaultValue>", false},
        {"", "FW1", ROOT + "<defaultValue v=''>FW1</defaultValue>", true},
        {"Dev", "", ROOT + "<defaultValue v='Dev'>  </defaultValue>", true},
        {"Dev", "F W", ROOT + "<defaultValue v='Dev'> F W </defaultValue>", true},
        {"Dev", "FW ", ROOT + "<defaultValue v='Dev'>FW </defaultValue>", true},
        // The blanks after the '>' are all skipped before the firmware.
        {"Dev", " FW", ROOT + "<defaultValue v='Dev'> FW</defaultValue>", false},
        {"Dev", "a>b", ROOT + "<defaultValue v='Dev'>a>b</defaultValue>", true},
    };
    for (const auto& c : cases) {
        // The label is empty here; the text printed with each failure identifies the row.
        expectAnswers(Case{"", c.text, c.fits}, c.device, c.firmware);
    }
}

} // namespace
} // namespace kvc
