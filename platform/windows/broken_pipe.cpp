#include "platform/broken_pipe.hpp"

namespace platform::any {

// Winsock reports a vanished peer as an error of the send itself.
void ignoreBrokenPipe() {}

} // namespace platform::any
