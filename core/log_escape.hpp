#pragma once

#include <string_view>

#include <fmt/format.h>

namespace kvlog {

// A text from outside the library (a file name found in a folder, a device's
// name, a text read from a dictionary file or from a device) on its way into
// a log line. Its control characters are written as escapes (\n, \r, \t,
// \xHH), so such a text can neither end its line early nor forge the lines
// that follow; every other byte is written as it is.
struct Escaped {
    std::string_view text;
};

// Wraps a text for logging, e.g. logger->debug("file \"{}\"", kvlog::escaped(path)).
// The escaping is done only if the record is written. The text must live
// until the log call returns; a temporary argument does.
inline Escaped escaped(std::string_view text) {
    return Escaped{text};
}

} // namespace kvlog

template <>
struct fmt::formatter<kvlog::Escaped> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }

    template <typename FormatContext>
    auto format(const kvlog::Escaped& value, FormatContext& context) const {
        static constexpr char HEX[] = "0123456789ABCDEF";
        auto out = context.out();
        for (const char c : value.text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte != 0x7F) {
                *out++ = c;
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'x';
                *out++ = HEX[byte >> 4];
                *out++ = HEX[byte & 0x0F];
                break;
            }
        }
        return out;
    }
};
