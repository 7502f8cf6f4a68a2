// Windows body of platform::any::Socket on Winsock 1.1. Winsock is started
// by the first socket created in the process and cleaned up when the last
// one that holds a start-up reference is closed or destroyed.
#include "platform/socket.hpp"

#include "platform/windows/wsock32.hpp"

#include <windows.h>

#include <cstdint>
#include <initializer_list>

namespace platform::any {

namespace {

// Failures this code finds itself are returned as Windows system error numbers, in the same int
// result that carries the Winsock errors of failed calls; 0 always means success.
constexpr int NOT_OPEN = ERROR_INVALID_HANDLE;          // 6
constexpr int ALREADY_OPEN = ERROR_INVALID_FUNCTION;    // 1
constexpr int INVALID_ARGUMENT = ERROR_INVALID_PARAMETER; // 87
constexpr int TIMED_OUT = ERROR_TIMEOUT;                // 1460
constexpr int COUNT_CANNOT_GROW = ERROR_CAN_NOT_COMPLETE; // 1003
constexpr WORD WINSOCK_1_1 = 0x0101;

// The start-up count and its lock. An SRW lock needs no construction or
// destruction, so a socket closed while the process runs its static
// destructors (or after) still finds it, and taking it cannot throw.
SRWLOCK winsockStartupLock = SRWLOCK_INIT;
// Counts the sockets that hold a start-up reference. The start-up call runs only on the step from
// 0 to 1 and the cleanup only on the step from 1 to 0, both under the lock, so two threads
// creating the first sockets at once start Winsock once.
uint64_t winsockStartupCount = 0;

// Releases the lock on every return from the scope; copying is deleted because a copy would
// release it a second time.
struct StartupLockGuard {
    StartupLockGuard() { ::AcquireSRWLockExclusive(&winsockStartupLock); }
    ~StartupLockGuard() { ::ReleaseSRWLockExclusive(&winsockStartupLock); }
    StartupLockGuard(const StartupLockGuard&) = delete;
    StartupLockGuard& operator=(const StartupLockGuard&) = delete;
};

// Returns 0 with one more reference, or an error with the count unchanged: a failed start-up
// raises nothing, so the caller has nothing to release.
int referenceWinsock() {
    StartupLockGuard guard;
    if (winsockStartupCount == UINT64_MAX) {
        return COUNT_CANNOT_GROW;
    }
    if (winsockStartupCount == 0) {
        WSADATA data{};
        const int started = kvWsStartup(WINSOCK_1_1, &data);
        if (started != 0) {
            return started;
        }
    }
    ++winsockStartupCount;
    return 0;
}

// A release with no reference outstanding does nothing, so the count never wraps from 0 to
// UINT64_MAX.
void releaseWinsock() {
    StartupLockGuard guard;
    if (winsockStartupCount == 0) {
        return;
    }
    if (--winsockStartupCount == 0) {
        kvWsCleanup();
    }
}

// A negative length as a signed 32-bit number is refused before the call.
bool isNegative(uint32_t length) {
    // The Winsock calls take an int length: 3,000,000,000 as uint32_t becomes negative as int32_t,
    // so it is refused here instead of being passed on.
    return static_cast<int32_t>(length) < 0;
}

} // namespace

// Only an open socket holds a reference, so a socket never created or already closed releases
// nothing; the close result is ignored because a destructor cannot report it.
Socket::~Socket() {
    if (descriptor != NO_SOCKET_HANDLE) {
        kvWsCloseSocket(descriptor);
        descriptor = NO_SOCKET_HANDLE;
        releaseWinsock();
    }
}

// Without this check a second create would overwrite the open handle, and that handle's reference
// would never be given back.
int Socket::create(int family, int type, int protocol) {
    if (descriptor != NO_SOCKET_HANDLE) {
        return ALREADY_OPEN;
    }
    return createHandle(family, type, protocol);
}

int Socket::createHandle(int family, int type, int protocol) {
    // Winsock is referenced before the socket call needs it; on failure the error is read before
    // the release, so a cleanup that the release may run cannot replace it.
    const int referenced = referenceWinsock();
    if (referenced != 0) {
        return referenced;
    }
    const SOCKET created = kvWsSocket(family, type, protocol);
    if (created == INVALID_SOCKET) {
        const int error = getLastNetworkFail();
        releaseWinsock();
        return error;
    }
    descriptor = created;
    return 0;
}

int Socket::closeHandle() {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    // The handle is forgotten and its reference released even when the close fails, so a later
    // close or the destructor never closes it twice.
    const int closed = kvWsCloseSocket(descriptor);
    const int error = closed != 0 ? getLastNetworkFail() : 0;
    descriptor = NO_SOCKET_HANDLE;
    releaseWinsock();
    return error;
}

int Socket::shutDown(int how) {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    return castIOResultToError(kvWsShutdown(descriptor, how));
}

int Socket::getOption(int level, int name, void* value, uint32_t* length) const {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    // The length goes both ways: with a null length the call gets a size of 0, and the caller's
    // length changes only on success.
    int size = length != nullptr ? static_cast<int>(*length) : 0;
    const int result = kvWsGetSockOpt(descriptor, level, name, static_cast<char*>(value), &size);
    if (result == 0 && length != nullptr) {
        *length = static_cast<uint32_t>(size);
    }
    return castIOResultToError(result);
}

int Socket::setOption(int level, int name, const void* value, uint32_t length) {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    return castIOResultToError(
        kvWsSetSockOpt(descriptor, level, name, static_cast<const char*>(value), static_cast<int>(length)));
}

int Socket::control(unsigned long command, void* argument) {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    return castIOResultToError(
        kvWsIoctlSocket(descriptor, static_cast<long>(command), static_cast<u_long*>(argument)));
}

int Socket::bindToAddr(const sockaddr* address, uint32_t length) {
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    return castIOResultToError(kvWsBind(descriptor, address, static_cast<int>(length)));
}

int Socket::read(void* buffer, uint32_t size, uint32_t* received, int flags) {
    // *received is set to 0 before any check, so every failure reports 0 bytes; a call that
    // receives 0 bytes returns 0 as well, with *received 0.
    if (received != nullptr) {
        *received = 0;
    }
    if (isNegative(size)) {
        return INVALID_ARGUMENT;
    }
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    const int count = kvWsRecv(descriptor, static_cast<char*>(buffer), static_cast<int>(size), flags);
    if (count < 0) {
        return getLastNetworkFail();
    }
    if (received != nullptr) {
        *received = static_cast<uint32_t>(count);
    }
    return 0;
}

int Socket::write(const void* data, uint32_t length, uint32_t* sent, int flags) {
    if (sent != nullptr) {
        *sent = 0;
    }
    if (isNegative(length)) {
        return INVALID_ARGUMENT;
    }
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    const int count = kvWsSend(descriptor, static_cast<const char*>(data), static_cast<int>(length), flags);
    if (count < 0) {
        return getLastNetworkFail();
    }
    if (sent != nullptr) {
        *sent = static_cast<uint32_t>(count);
    }
    return 0;
}

int Socket::readFrom(sockaddr* address, uint32_t* addressLength, void* buffer, uint32_t size, uint32_t* received,
                     int flags) {
    if (received != nullptr) {
        *received = 0;
    }
    if (isNegative(size)) {
        return INVALID_ARGUMENT;
    }
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    // A null addressLength passes no length to the call, so no source address is asked for;
    // otherwise it goes in as the buffer size and comes back as the size used.
    int fromLength = addressLength != nullptr ? static_cast<int>(*addressLength) : 0;
    const int count = kvWsRecvFrom(descriptor, static_cast<char*>(buffer), static_cast<int>(size), flags, address,
                                   addressLength != nullptr ? &fromLength : nullptr);
    if (count < 0) {
        return getLastNetworkFail();
    }
    if (addressLength != nullptr) {
        *addressLength = static_cast<uint32_t>(fromLength);
    }
    if (received != nullptr) {
        *received = static_cast<uint32_t>(count);
    }
    return 0;
}

int Socket::writeTo(const sockaddr* address, uint32_t addressLength, const void* data, uint32_t length,
                    uint32_t* sent, int flags) {
    if (sent != nullptr) {
        *sent = 0;
    }
    if (isNegative(length)) {
        return INVALID_ARGUMENT;
    }
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    const int count = kvWsSendTo(descriptor, static_cast<const char*>(data), static_cast<int>(length), flags,
                                 address, static_cast<int>(addressLength));
    if (count < 0) {
        return getLastNetworkFail();
    }
    if (sent != nullptr) {
        *sent = static_cast<uint32_t>(count);
    }
    return 0;
}

// 0 stands for a closed socket, a failed query and an empty queue alike, so the result cannot tell
// them apart.
uint32_t Socket::getAvailBytes() const {
    if (descriptor == NO_SOCKET_HANDLE) {
        return 0;
    }
    u_long available = 0;
    if (kvWsIoctlSocket(descriptor, FIONREAD, &available) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(available);
}

int Socket::checkStatus(bool* readable, bool* writable, bool* failed, const timeval* timeout) const {
    // At least one output is needed, since a wait over no set would have nothing to report.
    if (readable == nullptr && writable == nullptr && failed == nullptr) {
        return INVALID_ARGUMENT;
    }
    if (descriptor == NO_SOCKET_HANDLE) {
        return NOT_OPEN;
    }
    // Winsock's sets hold sockets by handle, not by number: one socket always
    // fits, whatever its value.
    fd_set readSet{};
    fd_set writeSet{};
    fd_set failSet{};
    // Each set holds only this socket; a set whose output is null is passed as null and not
    // watched.
    for (fd_set* set : {&readSet, &writeSet, &failSet}) {
        set->fd_count = 1;
        set->fd_array[0] = descriptor;
    }
    // Every output that was asked for reads false before the wait, so it stays false on a time-out
    // or a failed wait.
    if (readable != nullptr) {
        *readable = false;
    }
    if (writable != nullptr) {
        *writable = false;
    }
    if (failed != nullptr) {
        *failed = false;
    }
    const int ready = kvWsSelect(1, readable != nullptr ? &readSet : nullptr, writable != nullptr ? &writeSet : nullptr,
                                 failed != nullptr ? &failSet : nullptr, timeout);
    if (ready == 0) {
        return TIMED_OUT;
    }
    if (ready < 0) {
        return getLastNetworkFail();
    }
    // The wait leaves in each set only the sockets found ready, so the socket's presence answers
    // each question.
    if (readable != nullptr) {
        *readable = kvWsFdIsSet(descriptor, &readSet) != 0;
    }
    if (writable != nullptr) {
        *writable = kvWsFdIsSet(descriptor, &writeSet) != 0;
    }
    if (failed != nullptr) {
        *failed = kvWsFdIsSet(descriptor, &failSet) != 0;
    }
    return 0;
}

int Socket::getLastNetworkError() { return kvWsGetLastError(); }

} // namespace platform::any
