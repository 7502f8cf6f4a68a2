#include "platform/errno_text.hpp"

#include <cstring>

namespace platform::posix {

namespace {

// strerror_r comes in two shapes; glibc with _GNU_SOURCE returns the text,
// the XSI form fills the buffer. Overloads pick whichever the system has.
[[maybe_unused]] const char* pickText(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* pickText(const char* text, const char*) {
    return text;
}

} // namespace

std::string errnoText(int error) {
    char scratch[256] = {};
    const char* text = pickText(strerror_r(error, scratch, sizeof(scratch)), scratch);
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace platform::posix
