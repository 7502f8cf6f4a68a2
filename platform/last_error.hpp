#pragma once

namespace platform::any {

// The calling thread's last error, the side channel through which the
// platform layer reports beside a result (a refused AddRef or Release, a
// failed Ethernet function): errno on POSIX, the Windows last error on
// Windows.
int getLastError();
void setLastError(int error);

} // namespace platform::any
