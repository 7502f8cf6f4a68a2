// The parts of Socket that are the same on every system: the readiness
// shorthands, the error results and the time conversions.
#include "platform/socket.hpp"

#include <limits>
#include <utility>

namespace platform::any {

// Each shorthand asks for a single flag, so a null flag makes checkStatus answer 22.
int Socket::checkReadability(bool* readable, const timeval* timeout) const {
    return checkStatus(readable, nullptr, nullptr, timeout);
}
int Socket::checkReadabilityMsec(bool* readable, uint32_t milliseconds) const {
    // A 0 ms timeout is a poll that returns at once, not a wait without limit.
    const timeval timeout = millisecondsToTimeval(milliseconds);
    return checkStatus(readable, nullptr, nullptr, &timeout);
}
int Socket::checkReadabilityUsec(bool* readable, uint64_t microseconds) const {
    const timeval timeout = microsecondsToTimeval(microseconds);
    return checkStatus(readable, nullptr, nullptr, &timeout);
}
int Socket::checkWritability(bool* writable, const timeval* timeout) const {
    return checkStatus(nullptr, writable, nullptr, timeout);
}
int Socket::checkWritabilityMsec(bool* writable, uint32_t milliseconds) const {
    const timeval timeout = millisecondsToTimeval(milliseconds);
    return checkStatus(nullptr, writable, nullptr, &timeout);
}
int Socket::checkWritabilityUsec(bool* writable, uint64_t microseconds) const {
    const timeval timeout = microsecondsToTimeval(microseconds);
    return checkStatus(nullptr, writable, nullptr, &timeout);
}
int Socket::checkErrors(bool* failed, const timeval* timeout) const {
    return checkStatus(nullptr, nullptr, failed, timeout);
}
int Socket::checkErrorsMsec(bool* failed, uint32_t milliseconds) const {
    const timeval timeout = millisecondsToTimeval(milliseconds);
    return checkStatus(nullptr, nullptr, failed, &timeout);
}
int Socket::checkErrorsUsec(bool* failed, uint64_t microseconds) const {
    const timeval timeout = microsecondsToTimeval(microseconds);
    return checkStatus(nullptr, nullptr, failed, &timeout);
}

// The descriptors are exchanged and nothing is closed; each object later closes the one it then
// holds.
void Socket::swap(Socket& other) { std::swap(descriptor, other.descriptor); }

// Never 0: a failure whose system error was not set still reads as one.
int Socket::getLastNetworkFail() {
    const int error = getLastNetworkError();
    // For example, errno 0 after a failed call gives -1, so callers never take the failure for
    // success.
    return error != 0 ? error : -1;
}

int Socket::castIOResultToError(long result, long expected) {
    // The default of 0 matches POSIX calls that return 0 on success.
    return result == expected ? 0 : getLastNetworkFail();
}

timeval Socket::millisecondsToTimeval(uint32_t milliseconds) {
    // Widening before the multiply keeps large values exact: 4294967295 ms would overflow 32 bits
    // once multiplied by 1000.
    const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000;
    return microsecondsToTimeval(microseconds);
}

timeval Socket::microsecondsToTimeval(uint64_t microseconds) {
    timeval value{};
    // For example, 2500000 microseconds gives tv_sec 2 and tv_usec 500000.
    value.tv_sec = static_cast<decltype(value.tv_sec)>(microseconds / 1000000);
    value.tv_usec = static_cast<decltype(value.tv_usec)>(microseconds % 1000000);
    return value;
}

bool Socket::fitsTimeval(uint64_t microseconds) {
    // For example, 5000000000 microseconds is 5000 seconds, which fits a 32-bit tv_sec as well.
    return microseconds / 1000000 <= static_cast<uint64_t>(std::numeric_limits<decltype(timeval::tv_sec)>::max());
}

} // namespace platform::any
