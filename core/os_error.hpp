#pragma once

#include <string>

#include "kelvora/core/kvc_error_code.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

// Operating-system error numbers (errno on POSIX) turned into the library's
// error codes and texts. Every operation is safe on any thread.
class OsError {
public:
    // The calling thread's last OS error number.
    static int getLastError();
    // The calling thread's last network error number (errno on POSIX).
    static int getLastNetworkError();
    // 0 gives Success; EPERM/EACCES 603, ENOENT/ENXIO/ENODEV 604, ENOMEM 606,
    // EINVAL 602, ETXTBSY 605, ETIMEDOUT 607; every other number 1.
    static KvcErrorCode castOsErrorToErrorCode(int error);
    // The system's text for the number; "OS error code <n>." when it has none.
    static std::string getOsErrorText(int error);
    // Success for 0; otherwise an error with the number's text and code, and
    // the number as extended code.
    static ResultVoid castOsErrorToResult(int error);
};

} // namespace kvc
