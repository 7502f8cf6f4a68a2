/*
 * Maps the platform-neutral last-error getter and setter onto the Windows thread's last error.
 */
#include "platform/last_error.hpp"

#include <windows.h>

namespace platform::any {

int getLastError() {
    return static_cast<int>(::GetLastError());
}

void setLastError(int error) {
    ::SetLastError(static_cast<DWORD>(error));
}

} // namespace platform::any
