/*
 * Reads one bus option as an unsigned 32-bit number with a lower bound, and reports failures as a
 * result instead of throwing. The text is parsed with strtoll, then checked against the uint32
 * range and then against the minimum. Only a value that passes every check is written to `out`.
 */
#include "core/bus_hardware_options_util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kvc {

ResultVoid BusHardwareOptionsUtil::getValidatedUint32FromKey(const BusHardwareOptions& options,
                                                             const std::string& key, unsigned minimum,
                                                             std::optional<unsigned>& out) {
    // Because of auto, `map` is a local copy, so `found` refers to an object that lives through
    // the whole function.
    const auto map = options.getOptions();
    const auto found = map.find(key);
    if (found == map.end()) {
        out.reset();
        return ResultVoid();
    }
    const std::string& text = found->second;

    // Same rules as std::stoll: leading blanks and a sign are fine, parsing
    // stops at the first non-digit, and no digit at all or overflow fails.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // strtoll sets errno only on overflow, so it is cleared beforehand; a leftover ERANGE would
    // otherwise reject a good number.
    if (end == text.c_str() || errno == ERANGE) {
        return ResultVoid(KvcErrorCode::InvalidArgument,
                          "Option '" + key + "': value '" + text + "' is not a valid integer");
    }
    constexpr auto maximum = std::numeric_limits<uint32_t>::max();
    // The cast turns a negative number into a huge unsigned value. So "-1" fails here as out of
    // range rather than as below the minimum, and "4294967296" fails here too.
    if (static_cast<unsigned long long>(number) > maximum) {
        return ResultVoid(KvcErrorCode::InvalidArgument, "Option '" + key + "': value " + std::to_string(number) +
                                                             " is out of range [0, " + std::to_string(maximum) + "]");
    }
    // Only 0..4294967295 reaches this check, so comparing in long long is exact: with minimum 10,
    // the text "7" fails here.
    if (number < static_cast<long long>(minimum)) {
        return ResultVoid(KvcErrorCode::InvalidArgument, "Option '" + key + "': value " + std::to_string(number) +
                                                             " is below minimum of " + std::to_string(minimum));
    }
    out = static_cast<unsigned>(number);
    return ResultVoid();
}

} // namespace kvc
