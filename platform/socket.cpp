/*
 * Gives one socket descriptor a small error-number interface: every call first checks that a
 * descriptor is held, makes the system call, and turns the result into 0 or an errno value. create
 * opens the descriptor, closeHandle gives it up, and the destructor closes whatever is still held.
 * The option, control, bind and transfer calls all work on that same descriptor and need it open.
 * checkStatus waits with ppoll and maps the returned events back to readable, writable and failed
 * flags.
 */
#include "platform/socket.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::any {

namespace {

// These are the class's own error numbers, and they are returned without touching errno.
constexpr int NOT_OPEN = EBADF;
// This is returned by createHandle, so a second create cannot overwrite and leak the descriptor
// already held.
constexpr int ALREADY_OPEN = EBADFD;
constexpr int NOTHING_ASKED = EINVAL;
constexpr int TIMED_OUT = ETIME;

// What select would have put the descriptor into, from poll's answer.
constexpr short READ_EVENTS = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
// POLLERR is in both masks, so an error condition reports the socket as both readable and
// writable. POLLHUP is only in READ_EVENTS: a hang-up alone ends a writable-only wait with
// writable false.
constexpr short WRITE_EVENTS = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
// Only urgent data counts as exceptional, so POLLERR never sets failed.
constexpr short EXCEPTION_EVENTS = POLLPRI;

} // namespace

Socket::~Socket() {
    // Any error from close is ignored here.
    if (descriptor != -1) {
        ::close(descriptor);
    }
}

int Socket::create(int family, int type, int protocol) { return createHandle(family, type, protocol); }

int Socket::createHandle(int family, int type, int protocol) {
    if (descriptor != -1) {
        return ALREADY_OPEN;
    }
    const int created = ::socket(family, type, protocol);
    if (created == -1) {
        // The descriptor stays -1, so the object is still closed and create can be called again.
        return getLastNetworkFail();
    }
    descriptor = created;
    return 0;
}

int Socket::closeHandle() {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    // The descriptor is cleared before close returns, so a failing close still leaves the object
    // closed and it never tries to close the same number twice.
    const int closing = descriptor;
    descriptor = -1;
    return castIOResultToError(::close(closing));
}

int Socket::shutDown(int how) {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return castIOResultToError(::shutdown(descriptor, how));
}

int Socket::getOption(int level, int name, void* value, uint32_t* length) const {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return castIOResultToError(::getsockopt(descriptor, level, name, value, reinterpret_cast<socklen_t*>(length)));
}

int Socket::setOption(int level, int name, const void* value, uint32_t length) {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return castIOResultToError(::setsockopt(descriptor, level, name, value, length));
}

int Socket::control(unsigned long command, void* argument) {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return castIOResultToError(::ioctl(descriptor, command, argument));
}

int Socket::bindToAddr(const sockaddr* address, uint32_t length) {
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return castIOResultToError(::bind(descriptor, address, length));
}

namespace {

// The count of a transfer call: stored when it succeeded, else the error.
int finishTransfer(ssize_t result, uint32_t* count) {
    // A negative count is the system's failure signal, and errno holds the reason.
    if (result < 0) {
        return Socket::getLastNetworkFail();
    }
    if (count != nullptr) {
        *count = static_cast<uint32_t>(result);
    }
    return 0;
}

} // namespace

int Socket::read(void* buffer, uint32_t size, uint32_t* received, int flags) {
    // The count is zeroed before the open check, so a closed socket or a failed recv leaves it 0.
    if (received != nullptr) {
        *received = 0;
    }
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return finishTransfer(::recv(descriptor, buffer, size, flags), received);
}

int Socket::write(const void* data, uint32_t length, uint32_t* sent, int flags) {
    if (sent != nullptr) {
        *sent = 0;
    }
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return finishTransfer(::send(descriptor, data, length, flags), sent);
}

int Socket::readFrom(sockaddr* address, uint32_t* addressLength, void* buffer, uint32_t size, uint32_t* received,
                     int flags) {
    if (received != nullptr) {
        *received = 0;
    }
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return finishTransfer(
        ::recvfrom(descriptor, buffer, size, flags, address, reinterpret_cast<socklen_t*>(addressLength)), received);
}

int Socket::writeTo(const sockaddr* address, uint32_t addressLength, const void* data, uint32_t length,
                    uint32_t* sent, int flags) {
    if (sent != nullptr) {
        *sent = 0;
    }
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    return finishTransfer(::sendto(descriptor, data, length, flags, address, addressLength), sent);
}

uint32_t Socket::getAvailBytes() const {
    if (descriptor == -1) {
        return 0;
    }
    uint64_t available = 0;
    // A failed ioctl and a count above 32 bits both answer 0, which looks the same as an empty
    // queue.
    if (::ioctl(descriptor, FIONREAD, &available) != 0 || available > UINT32_MAX) {
        return 0;
    }
    return static_cast<uint32_t>(available);
}

int Socket::checkStatus(bool* readable, bool* writable, bool* failed, const timeval* timeout) const {
    // This check comes before the open check: with all three flags null, a closed socket answers
    // 22, not 9.
    if (readable == nullptr && writable == nullptr && failed == nullptr) {
        return NOTHING_ASKED;
    }
    if (descriptor == -1) {
        return NOT_OPEN;
    }
    // poll, not select: a JVM routinely holds descriptors above select's 1024.
    pollfd entry{descriptor, 0, 0};
    // Only the flags the caller asked for are requested from poll, but poll may still report
    // POLLHUP or POLLERR.
    if (readable != nullptr) {
        *readable = false;
        entry.events |= POLLIN;
    }
    if (writable != nullptr) {
        *writable = false;
        entry.events |= POLLOUT;
    }
    if (failed != nullptr) {
        *failed = false;
        entry.events |= POLLPRI;
    }
    timespec limit{};
    if (timeout != nullptr) {
        limit.tv_sec = timeout->tv_sec;
        // The microseconds become nanoseconds. For example, {2, 500000} becomes 2 s and 500000000
        // ns.
        limit.tv_nsec = static_cast<long>(timeout->tv_usec) * 1000;
    }
    // A null timeout makes ppoll wait without limit, and the null signal mask leaves the thread's
    // mask unchanged.
    const int ready = ::ppoll(&entry, 1, timeout != nullptr ? &limit : nullptr, nullptr);
    // When the wait times out, the asked flags keep the false they were given above.
    if (ready == 0) {
        return TIMED_OUT;
    }
    if (ready < 0) {
        return getLastNetworkFail();
    }
    if (readable != nullptr) {
        *readable = (entry.revents & READ_EVENTS) != 0;
    }
    if (writable != nullptr) {
        *writable = (entry.revents & WRITE_EVENTS) != 0;
    }
    if (failed != nullptr) {
        *failed = (entry.revents & EXCEPTION_EVENTS) != 0;
    }
    return 0;
}

// No translation happens here; getLastNetworkFail builds on this value.
int Socket::getLastNetworkError() { return errno; }

} // namespace platform::any
