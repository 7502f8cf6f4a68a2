#pragma once

#include <optional>
#include <string>

#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

class BusHardwareOptionsUtil {
public:
    // Reads option `key` as an unsigned 32-bit number not below `minimum`.
    // An absent key empties `out` and succeeds. Errors (602, `out` unchanged):
    // "... is not a valid integer", "... is out of range [0, 4294967295]",
    // "... is below minimum of ...".
    static ResultVoid getValidatedUint32FromKey(const BusHardwareOptions& options, const std::string& key,
                                                unsigned minimum, std::optional<unsigned>& out);
};

} // namespace kvc
