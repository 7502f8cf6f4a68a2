#pragma once

#include <windows.h>

namespace platform::windows {

// FindCloses a search handle that is not null and makes it null; the
// directory walk closes its search this way on every way out.
void closeFindHandle(HANDLE& handle);

} // namespace platform::windows
