#pragma once

namespace platform::any {

// Makes writing to a connection whose peer has gone fail with an error
// instead of ending the process (POSIX raises SIGPIPE; Windows never does).
// A handler the process already has for it is left in place.
void ignoreBrokenPipe();

} // namespace platform::any
