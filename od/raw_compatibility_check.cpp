#include "od/raw_compatibility_check.hpp"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kvc {

namespace {

constexpr size_t NONE = std::string_view::npos;
constexpr std::string_view DEFAULT_VALUE_TAG = "<defaultValue";
constexpr std::string_view DEFAULT_VALUE_END = "</defaultValue>";

bool isBlank(char c) {
    return static_cast<unsigned char>(c) < '!';
}

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
    if (at > text.size() || text.size() - at < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The occurrences of a pattern in a text, asked for from left to right
// (Knuth-Morris-Pratt): all questions together read the text once, however
// the text and the pattern repeat themselves.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view pattern)
        : text(text), pattern(pattern), fallback(pattern.size(), 0) {
        for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k]) {
                k = fallback[k - 1];
            }
            if (pattern[i] == pattern[k]) {
                ++k;
            }
            fallback[i] = k;
        }
    }

    // The first occurrence that starts at or after `from`; NONE when there is
    // none. `from` must not decrease from one call to the next.
    size_t next(size_t from) {
        if (pattern.empty()) {
            return from <= text.size() ? from : NONE;
        }
        if (hasFound && found >= from) {
            return found;
        }
        if (position < from) {
            // A partial match so far would start before `from`.
            position = from;
            matched = 0;
        }
        while (position < text.size()) {
            if (matched == 0) {
                const void* first = std::memchr(text.data() + position, pattern[0], text.size() - position);
                if (first == nullptr) {
                    break;
                }
                position = static_cast<size_t>(static_cast<const char*>(first) - text.data());
            }
            const char c = text[position++];
            while (matched > 0 && pattern[matched] != c) {
                matched = fallback[matched - 1];
            }
            if (pattern[matched] == c) {
                ++matched;
            }
            if (matched == pattern.size()) {
                const size_t start = position - matched;
                matched = fallback[matched - 1];
                if (start >= from) {
                    return remember(start);
                }
            }
        }
        position = text.size();
        return remember(NONE);
    }

private:
    size_t remember(size_t at) {
        hasFound = true;
        found = at;
        return at;
    }

    std::string_view text;
    std::string_view pattern;
    std::vector<size_t> fallback; // longest proper prefix that is also a suffix
    size_t position = 0;          // the next byte of the text to read
    size_t matched = 0;           // pattern bytes matched just before it
    bool hasFound = false;
    size_t found = 0; // the last answer: no occurrence lies between the
                      // `from` it answered and it
};

// The look at one text. Every occurrence of the quoted name is examined in
// order; each examination reads backwards only within the stretch the
// search crossed to reach it, and forwards only what no earlier examination
// has read: the first '>' after a closing quote is shared by all the
// occurrences before it, and so is the verdict on what follows it.
class RawLook {
public:
    RawLook(std::string_view text, std::string_view firmwareBuildId)
        : text(text), firmwareLength(firmwareBuildId.size()), firmware(text, firmwareBuildId) {}

    // Whether the occurrence at `quote` (of a needle ending at `after`),
    // found by a search from `start`, is the variant holding the firmware.
    bool accepts(size_t start, size_t quote, size_t after) {
        return isDefaultValueAttribute(start, quote) && valueAfterTagIsFirmware(after);
    }

private:
    // Backwards from the opening quote over blanks to an '=', and from there
    // to the nearest '<', which starts "<defaultValue" and a blank; neither
    // before `start`.
    bool isDefaultValueAttribute(size_t start, size_t quote) const {
        size_t at = quote;
        while (at > start && isBlank(text[at - 1])) {
            --at;
        }
        if (at == start || text[at - 1] != '=') {
            return false;
        }
        const size_t equals = at - 1;
        const size_t lessThan = text.substr(start, equals - start).rfind('<');
        if (lessThan == NONE) {
            return false;
        }
        const size_t tag = start + lessThan;
        return startsWithIgnoringCase(text, tag, DEFAULT_VALUE_TAG) && tag + DEFAULT_VALUE_TAG.size() < text.size() &&
               isBlank(text[tag + DEFAULT_VALUE_TAG.size()]);
    }

    // The first '>' after the closing quote, then blanks, the firmware build
    // identifier, blanks and the end tag of defaultValue (any letter case).
    bool valueAfterTagIsFirmware(size_t after) {
        if (!tagEndKnown || (tagEnd != NONE && tagEnd < after)) {
            tagEnd = text.find('>', after);
            tagEndKnown = true;
        }
        if (tagEnd == NONE) {
            return false;
        }
        if (tagEnd != judgedTagEnd) {
            judgedTagEnd = tagEnd;
            verdict = judgeValueAfter(tagEnd);
        }
        return verdict;
    }

    bool judgeValueAfter(size_t tagEndAt) {
        size_t value = tagEndAt + 1;
        while (value < text.size() && isBlank(text[value])) {
            ++value;
        }
        if (firmware.next(value) != value) {
            return false;
        }
        return startsWithIgnoringCase(text, skipBlanks(value + firmwareLength), DEFAULT_VALUE_END);
    }

    // The end of the run of blanks from `at`; a run read once is not read
    // again.
    size_t skipBlanks(size_t at) {
        if (at >= runStart && at < runEnd) {
            return runEnd;
        }
        runStart = at;
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        runEnd = at;
        return at;
    }

    std::string_view text;
    size_t firmwareLength;
    ForwardFinder firmware;
    bool tagEndKnown = false;
    size_t tagEnd = NONE;
    size_t judgedTagEnd = NONE;
    bool verdict = false;
    size_t runStart = 0;
    size_t runEnd = 0;
};

} // namespace

bool mayBeCompatible(std::string_view text, std::string_view deviceName, std::string_view firmwareBuildId) {
    const size_t root = text.find("<objectDictionary");
    if (root == NONE) {
        return false;
    }
    const size_t rootEnd = text.find('>', root);
    if (rootEnd == NONE) {
        return false;
    }
    const std::string needle = "'" + std::string(deviceName) + "'";
    ForwardFinder occurrences(text, needle);
    RawLook look(text, firmwareBuildId);
    // Each search goes on right after the occurrence before.
    for (size_t start = rootEnd + 1;;) {
        const size_t quote = occurrences.next(start);
        if (quote == NONE) {
            return false;
        }
        const size_t after = quote + needle.size();
        if (look.accepts(start, quote, after)) {
            return true;
        }
        start = after;
    }
}

} // namespace kvc
