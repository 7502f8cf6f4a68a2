#pragma once

namespace platform::any {

// Makes writing to a connection whose peer has gone fail with an error
// instead of ending the process (POSIX raises SIGPIPE; Windows never does).
void ignoreBrokenPipe();

} // namespace platform::any
