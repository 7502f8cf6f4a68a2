// POSIX body; the Windows build brings its own in platform/windows/.
#include "platform/broken_pipe.hpp"

#include <csignal>

namespace platform::any {

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform::any
