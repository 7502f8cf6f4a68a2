// POSIX body; the Windows build brings its own in platform/windows/.
#include "platform/broken_pipe.hpp"

#include <csignal>

#include <signal.h>

namespace platform::any {

void ignoreBrokenPipe() {
    // Only the default action ends the process. A handler that the host
    // installed already prevents that and is the host's to keep: a JVM
    // installs its own and, under -Xcheck:jni, reports any library that
    // replaces it.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 ||
        ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)) {
        std::signal(SIGPIPE, SIG_IGN);
    }
}

} // namespace platform::any
