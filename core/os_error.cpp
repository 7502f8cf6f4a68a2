// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "core/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace kvc {

namespace {

// strerror_r comes in two shapes; glibc with _GNU_SOURCE returns the text,
// the XSI form fills the buffer. Overloads pick whichever the system has.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}

[[maybe_unused]] const char* errorText(const char* result, const char*) {
    return result != nullptr ? result : "";
}

} // namespace

int OsError::getLastError() {
    return errno;
}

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
    default:
        return KvcErrorCode::GeneralError;
    }
}

std::string OsError::getOsErrorText(int error) {
    // strerror shares one buffer between threads; the re-entrant form does not.
    char buffer[256] = {};
    std::string text = errorText(strerror_r(error, buffer, sizeof buffer), buffer);
    if (text.empty()) {
        text = "OS error code " + std::to_string(error) + ".";
    }
    return text;
}

ResultVoid OsError::castOsErrorToResult(int error) {
    if (error == 0) {
        return ResultVoid();
    }
    return ResultVoid(castOsErrorToErrorCode(error), static_cast<unsigned>(error), getOsErrorText(error));
}

} // namespace kvc
