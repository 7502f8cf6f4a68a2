// The raw-text look of the dictionary search against its plain reference:
// for every text, device name and firmware build identifier both must give
// the same answer. Half of the inputs are raw bytes; the other half are
// assembled from the pieces that the look cares about, so that deep paths
// (several occurrences, shared '>', long runs of blanks) come up quickly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixtures/raw_compatibility_reference.hpp"
#include "od/raw_compatibility_check.hpp"

namespace {

const char* const PIECES[] = {
    "<objectDictionary", "<objectDictionary>", ">", "<", "<defaultValue", "<DEFAULTvalue", "</defaultValue>",
    "</DefaultValue>", "=", "'", "\"", " ", "\t", "\n", "\x01", "'D'", "D", "'D'D'", "FW", "F", "x", "variant",
    " variant='D'", "<defaultValue v='D'", ">FW</defaultValue>", "<!-- ", " -->", "/",
};
constexpr size_t PIECE_COUNT = sizeof PIECES / sizeof PIECES[0];

const char* const NAMES[] = {"D", "", "'", "D'D", "<", "=", "D D", "DD"};
const char* const FIRMWARE[] = {"FW", "", " ", "F>", "FW ", " FW", "</defaultValue>", "F'D'"};

void compare(const std::string& text, const std::string& name, const std::string& firmware) {
    if (kvc::mayBeCompatible(text, name, firmware) != kvtest::referenceMayBeCompatible(text, name, firmware)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
    if ((data[0] & 1) != 0) {
        std::string text;
        for (const char c : input) {
            text += PIECES[static_cast<unsigned char>(c) % PIECE_COUNT];
        }
        compare(text, NAMES[data[1] % 8], FIRMWARE[data[2] % 8]);
        return 0;
    }
    // Raw: the first bytes give the lengths of the name and the firmware.
    const size_t nameLength = std::min<size_t>(data[1] % 8, input.size());
    const size_t firmwareLength = std::min<size_t>(data[2] % 8, input.size() - nameLength);
    compare(input.substr(nameLength + firmwareLength), input.substr(0, nameLength),
            input.substr(nameLength, firmwareLength));
    return 0;
}
