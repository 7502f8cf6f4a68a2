// The part of kvc::OsError that is the same on every system.
#include "core/os_error.hpp"

namespace kvc {

ResultVoid OsError::castOsErrorToResult(int error) {
    if (error == 0) {
        return ResultVoid();
    }
    return ResultVoid(castOsErrorToErrorCode(error), static_cast<unsigned>(error), getOsErrorText(error));
}

} // namespace kvc
