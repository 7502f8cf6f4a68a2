#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <cstdint>

namespace platform::any {

#if defined(_WIN32)
// A Winsock socket; INVALID_SOCKET (all bits set) when none is open.
typedef SOCKET socket_handle_t;
inline constexpr socket_handle_t NO_SOCKET_HANDLE = INVALID_SOCKET;
#else
typedef int socket_handle_t;
inline constexpr socket_handle_t NO_SOCKET_HANDLE = -1;
#endif

// Owner of one socket descriptor. Operations return an error number instead
// of the system's conventions: 0 for success, an errno value, or 0xFFFFFFFF
// (-1) when a call failed with errno 0; and these own numbers: 9 (EBADF) the
// socket is not open, 77 (EBADFD) a socket is already open, 22 (EINVAL) no
// readiness flag asked for, 62 (ETIME) a readiness wait timed out. On
// Windows (Winsock 1.1) the numbers are Windows ones: WSAGetLastError(), and
// 6, 1, 87 and 1460 in place of 9, 77, 22 and 62; Winsock is started by the
// first socket created and cleaned up when the last one is closed.
class Socket {
public:
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // Closes an open descriptor.
    virtual ~Socket();

    socket_handle_t getHandle() const { return descriptor; }
    bool isOpen() const { return descriptor != NO_SOCKET_HANDLE; }

    // socket(family, type, protocol); 77 when one is open already.
    int create(int family, int type, int protocol);
    // close(); 9 when not open. The descriptor is -1 afterwards in every case.
    int closeHandle();
    int destroy() { return closeHandle(); }
    // shutdown(how); 9 when not open.
    int shutDown(int how);

    // The system calls of the same meaning; 9 when not open.
    int getOption(int level, int name, void* value, uint32_t* length) const;
    int setOption(int level, int name, const void* value, uint32_t length);
    int control(unsigned long command, void* argument);
    int bindToAddr(const sockaddr* address, uint32_t length);

    // One recv / send / recvfrom / sendto. The count (optional) is 0 unless
    // the call succeeds; 9 when not open.
    int read(void* buffer, uint32_t size, uint32_t* received, int flags);
    int write(const void* data, uint32_t length, uint32_t* sent, int flags);
    int readFrom(sockaddr* address, uint32_t* addressLength, void* buffer, uint32_t size, uint32_t* received,
                 int flags);
    int writeTo(const sockaddr* address, uint32_t addressLength, const void* data, uint32_t length, uint32_t* sent,
                int flags);

    // Bytes waiting to be read; 0 when not open, on failure, or above 32 bits.
    uint32_t getAvailBytes() const;

    // Waits until the socket is readable, writable or has an exceptional
    // condition, as asked by the non-null flags, or until timeout (null:
    // no limit). Every asked flag is set. 22 when readable and writable and
    // failed are all null, 9 when not open, 62 on time-out. Any descriptor
    // number works (no fixed-size descriptor sets).
    int checkStatus(bool* readable, bool* writable, bool* failed, const timeval* timeout) const;
    int checkReadability(bool* readable, const timeval* timeout) const;
    int checkReadabilityMsec(bool* readable, uint32_t milliseconds) const;
    int checkReadabilityUsec(bool* readable, uint64_t microseconds) const;
    int checkWritability(bool* writable, const timeval* timeout) const;
    int checkWritabilityMsec(bool* writable, uint32_t milliseconds) const;
    int checkWritabilityUsec(bool* writable, uint64_t microseconds) const;
    int checkErrors(bool* failed, const timeval* timeout) const;
    int checkErrorsMsec(bool* failed, uint32_t milliseconds) const;
    int checkErrorsUsec(bool* failed, uint64_t microseconds) const;

    void swap(Socket& other);

    // The thread's errno; getLastNetworkFail answers -1 instead of 0.
    static int getLastNetworkError();
    static int getLastNetworkFail();

    static timeval millisecondsToTimeval(uint32_t milliseconds);
    static timeval microsecondsToTimeval(uint64_t microseconds);
    // False when the seconds of microseconds do not fit the system's timeval
    // (Windows holds them in 32 bits).
    static bool fitsTimeval(uint64_t microseconds);

private:
    int createHandle(int family, int type, int protocol);
    // 0 when result equals expected, else getLastNetworkFail().
    static int castIOResultToError(long result, long expected = 0);

    socket_handle_t descriptor = NO_SOCKET_HANDLE;
};

} // namespace platform::any
