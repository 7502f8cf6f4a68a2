// POSIX bodies; the Windows build brings its own in platform/windows/.
#include "platform/last_error.hpp"

#include <cerrno>

namespace platform::any {

int getLastError() {
    return errno;
}

void setLastError(int error) {
    errno = error;
}

} // namespace platform::any
