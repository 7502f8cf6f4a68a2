// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/os_error.hpp"

#include <cerrno>
#include <cstring>

#include "platform/errno_text.hpp"

namespace kvc {

// errno is per thread, so each thread reads only its own last error.
int OsError::getLastError() {
    return errno;
}

// On POSIX, network calls report through the same errno as other calls.
int OsError::getLastNetworkError() {
    return errno;
}

KvcErrorCode OsError::castOsErrorToErrorCode(int error) {
    switch (error) {
    case 0:
        return KvcErrorCode::Success;
    case EPERM:
    case EACCES:
        return KvcErrorCode::AccessDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return KvcErrorCode::ResourceNotFound;
    case ENOMEM:
        return KvcErrorCode::OutOfMemory;
    case EINVAL:
        return KvcErrorCode::InvalidArgument;
    case ETXTBSY:
        return KvcErrorCode::ResourceUnavailable;
    case ETIMEDOUT:
        return KvcErrorCode::Timeout;
    // Any number not named above falls to the general code, whatever its cause.
    default:
        return KvcErrorCode::GeneralError;
    }
}

std::string OsError::getOsErrorText(int error) {
    std::string text = platform::posix::errnoText(error);
    // When the helper returns an empty text, a fallback naming the number is built; for example,
    // 9999 gives "OS error code 9999."
    if (text.empty()) {
        text = "OS error code " + std::to_string(error) + ".";
    }
    return text;
}

} // namespace kvc
