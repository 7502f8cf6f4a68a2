// Windows bodies of kvc::OsError: Windows error numbers (GetLastError) in
// place of errno.
#include "core/os_error.hpp"

#include <windows.h>

#include "platform/windows/error_text.hpp"

namespace kvc {

// Reads the calling thread's last Windows error number, converted from DWORD to int.
int OsError::getLastError() {
    return static_cast<int>(::GetLastError());
}

// Network errors come from GetLastError too, so this must be read before another system call on
// the thread replaces the value.
int OsError::getLastNetworkError() {
    return static_cast<int>(::GetLastError());
}

// Several Windows numbers may share one KvcErrorCode; any number not listed gives GeneralError.
KvcErrorCode OsError::castOsErrorToErrorCode(int error) {
    switch (error) {
    // Zero is ERROR_SUCCESS.
    case 0:
        return KvcErrorCode::Success;
    case ERROR_INVALID_FUNCTION:
        return KvcErrorCode::InvalidState;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: // a missing folder on the way is as missing as the file
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_DATA:
        return KvcErrorCode::ResourceNotFound;
    case ERROR_ACCESS_DENIED:
        return KvcErrorCode::AccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return KvcErrorCode::OutOfMemory;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return KvcErrorCode::ResourceUnavailable;
    case ERROR_INVALID_PARAMETER:
        return KvcErrorCode::InvalidArgument;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
        return KvcErrorCode::OperationAborted;
    case ERROR_TIMEOUT:
        return KvcErrorCode::Timeout;
    default:
        return KvcErrorCode::GeneralError;
    }
}

// Uses the system's message when it has one; otherwise error 5 with no message gives "OS error
// code 5.".
std::string OsError::getOsErrorText(int error) {
    std::string text = platform::windows::systemMessage(static_cast<uint32_t>(error));
    if (text.empty()) {
        text = "OS error code " + std::to_string(error) + ".";
    }
    return text;
}

} // namespace kvc
