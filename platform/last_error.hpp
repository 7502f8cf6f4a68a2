#pragma once

namespace platform::any {

// The calling thread's last error, the side channel through which the
// platform layer reports beside a result (a refused AddRef or Release, a
// failed Ethernet function): errno on POSIX, the Windows last error on
// Windows.
int getLastError();
void setLastError(int error);

// Error numbers the platform layer reports of its own accord, in each
// system's own numbering (errno values on POSIX, Windows error numbers).
#if defined(_WIN32)
inline constexpr int PLATFORM_INVALID_ARGUMENT = 87;  // ERROR_INVALID_PARAMETER
inline constexpr int PLATFORM_ALREADY_CONNECTED = 1;  // ERROR_INVALID_FUNCTION
inline constexpr int PLATFORM_NOT_CONNECTED = 6;      // ERROR_INVALID_HANDLE
inline constexpr int PLATFORM_OUT_OF_MEMORY = 8;      // ERROR_NOT_ENOUGH_MEMORY
#else
inline constexpr int PLATFORM_INVALID_ARGUMENT = 22;  // EINVAL
inline constexpr int PLATFORM_ALREADY_CONNECTED = 77; // EBADFD
inline constexpr int PLATFORM_NOT_CONNECTED = 9;      // EBADF
inline constexpr int PLATFORM_OUT_OF_MEMORY = 12;     // ENOMEM
#endif

} // namespace platform::any
