/*
 * Tests the ISocket service object, each test taking a fresh one through KvGetClassObject and
 * releasing it at scope end. Before Create, every operation is refused and its out-values are
 * cleared. Create opens only one descriptor at a time, and Close gives it up again. GetStatus
 * waits at least its timeout and reports readiness as -1. It keeps working on descriptors above
 * 1024. The datagram tests need no peer: each socket binds an abstract local address and sends to
 * itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/privileged.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/socket_interface.hpp"
#include "platform/service_object.hpp"

namespace {

constexpr HRESULT NOT_OPEN = static_cast<HRESULT>(0x80070009u);
constexpr HRESULT ALREADY_OPEN = static_cast<HRESULT>(0x8007004Du);
constexpr HRESULT NOTHING_ASKED = static_cast<HRESULT>(0x80070016u);
constexpr HRESULT TIMED_OUT = static_cast<HRESULT>(0x8007003Eu);
constexpr HRESULT NOT_CONNECTED = static_cast<HRESULT>(0x8007006Bu);

// Each instance is a new ISocket looked up by IID_ISocket; the ServiceObject base releases it on
// destruction.
struct SocketObject : ServiceObject<ISocket> {
    SocketObject() : ServiceObject(IID_ISocket) {}
};

// A datagram socket of the local domain, bound to an abstract address of its
// own: data sent to itself never leaves the process.
struct LocalAddress {
    LocalAddress() {
        // The static counter gives every address in the process its own name, and the pid keeps
        // test processes running side by side apart.
        static int counter = 0;
        address.sun_family = AF_UNIX;
        const std::string name = "kvplat-socket-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        std::memcpy(address.sun_path + 1, name.data(), name.size()); // leading zero: abstract
        // The length counts the leading zero and the name's bytes but no terminator, since the
        // length alone bounds an abstract name: a 20-byte name gives the offset of sun_path plus
        // 21.
        length = static_cast<uint32_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    sockaddr_un address{};
    uint32_t length = 0;
};

TEST(Socket, ClosedSocketRefusesEveryOperation) {
    SocketObject socket;
    int64_t handle = 0;
    EXPECT_EQ(socket->get_Handle(&handle), S_OK);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(socket->get_Handle(nullptr), E_POINTER);
    // Preset to a nonzero value so the test sees the call write 0 rather than leave the variable
    // alone.
    uint32_t count = 7;
    EXPECT_EQ(socket->GetAvailBytes(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket->GetAvailBytes(nullptr), E_POINTER);

    char buffer[4] = {};
    uint32_t length = sizeof(buffer);
    count = 7;
    EXPECT_EQ(socket->Read(buffer, sizeof(buffer), &count, 0), NOT_OPEN);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(socket->Write(buffer, sizeof(buffer), &count, 0), NOT_OPEN);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket->Close(), NOT_OPEN);
    EXPECT_EQ(socket->Shutdown(SHUT_RDWR), NOT_OPEN);
    EXPECT_EQ(socket->GetOption(SOL_SOCKET, SO_TYPE, buffer, &length), NOT_OPEN);
    EXPECT_EQ(socket->SetOption(SOL_SOCKET, SO_RCVBUF, buffer, length), NOT_OPEN);
    EXPECT_EQ(socket->Bind(buffer, length), NOT_OPEN);
    // Preset so the test sees a failing GetStatus still clear the flag it was asked for.
    short readable = 5;
    EXPECT_EQ(socket->GetStatus(&readable, nullptr, nullptr, 0), NOT_OPEN);
    EXPECT_EQ(readable, 0);
    // A closed socket answers NOTHING_ASKED here, not NOT_OPEN, so the check that no flag was
    // asked for comes before the open check.
    EXPECT_EQ(socket->GetStatus(nullptr, nullptr, nullptr, 0), NOTHING_ASKED);
}

TEST(Socket, CreateTwiceKeepsTheFirstDescriptor) {
    SocketObject socket;
    ASSERT_EQ(socket->Create(AF_INET, SOCK_STREAM, 0), S_OK);
    int64_t first = -1;
    socket->get_Handle(&first);
    EXPECT_GE(first, 0);
    // The refused second Create leaves the first descriptor in place, which the handle comparison
    // below confirms.
    EXPECT_EQ(socket->Create(AF_INET, SOCK_STREAM, 0), ALREADY_OPEN);
    int64_t second = -1;
    socket->get_Handle(&second);
    EXPECT_EQ(second, first);
    // A failing system call comes back with its errno. The socket is never
    // connected: nothing is sent.
    EXPECT_EQ(socket->Shutdown(SHUT_RDWR), NOT_CONNECTED);
    // Close resets the handle to -1, so the object reads as closed again.
    EXPECT_EQ(socket->Close(), S_OK);
    socket->get_Handle(&second);
    EXPECT_EQ(second, -1);
    // An invalid family fails inside the system call, and its errno comes back through
    // kvResultFromErrno.
    EXPECT_EQ(socket->Create(-1, SOCK_STREAM, 0), kvResultFromErrno(EAFNOSUPPORT));
}

TEST(Socket, WaitsForDataNeverShorterThanAsked) {
    SocketObject socket;
    LocalAddress self;
    ASSERT_EQ(socket->Create(AF_UNIX, SOCK_DGRAM, 0), S_OK);
    ASSERT_EQ(socket->Bind(&self.address, self.length), S_OK);

    short readable = 5;
    short failed = 5;
    const auto start = std::chrono::steady_clock::now();
    // The timeout is in microseconds, as the elapsed-time checks below show: 20000 means 20 ms.
    // With nothing queued the call times out and clears both flags.
    EXPECT_EQ(socket->GetStatus(&readable, nullptr, &failed, 20000), TIMED_OUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::microseconds(20000));
    EXPECT_LT(waited, std::chrono::seconds(5)); // generous: shared machines
    EXPECT_EQ(readable, 0);
    EXPECT_EQ(failed, 0);

    const char message[] = "hello";
    uint32_t sent = 0;
    // Sent to the socket's own bound address, so the datagram queues on this same socket.
    ASSERT_EQ(socket->WriteTo(&self.address, self.length, message, sizeof(message), &sent, 0), S_OK);
    EXPECT_EQ(sent, sizeof(message));
    short writable = 5;
    ASSERT_EQ(socket->GetStatus(&readable, &writable, &failed, 1000000), S_OK);
    // Ready conditions are reported as -1 and absent ones as 0.
    EXPECT_EQ(readable, -1);
    EXPECT_EQ(writable, -1);
    EXPECT_EQ(failed, 0);
    uint32_t available = 0;
    EXPECT_EQ(socket->GetAvailBytes(&available), S_OK);
    // The pending datagram's full size, including the terminating NUL of "hello": 6 bytes.
    EXPECT_EQ(available, sizeof(message));

    char buffer[16] = {};
    sockaddr_un from{};
    uint32_t fromLength = sizeof(from);
    uint32_t received = 0;
    ASSERT_EQ(socket->ReadFrom(&from, &fromLength, buffer, sizeof(buffer), &received, 0), S_OK);
    EXPECT_EQ(received, sizeof(message));
    EXPECT_STREQ(buffer, message);
    // The sender is the socket itself, so the reported address length equals the bound length.
    EXPECT_EQ(fromLength, self.length);
}

TEST(Socket, DescriptorsAboveTheOldSelectLimitWork) {
    // A JVM holds many descriptors; fill the low ones so the socket gets one
    // above 1024.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft limit to 2048, or to the hard limit when that is lower.
    if (limit.rlim_cur < 2048) {
        limit.rlim_cur = limit.rlim_max < 2048 ? limit.rlim_max : 2048;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Fewer than 1200 descriptors cannot push the socket past 1100.
    if (limit.rlim_cur < 1200) {
        KV_SKIP_UNPRIVILEGED("cannot open enough descriptors");
    }
    std::vector<int> fillers;
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    // F_DUPFD_CLOEXEC takes the lowest free descriptor, so the loop fills every gap up to 1100.
    while (fillers.empty() || fillers.back() < 1100) {
        const int fd = fcntl(null, F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    {
        SocketObject socket;
        LocalAddress self;
        ASSERT_EQ(socket->Create(AF_UNIX, SOCK_DGRAM, 0), S_OK);
        int64_t handle = -1;
        socket->get_Handle(&handle);
        // Every lower descriptor is taken, so the socket's handle must lie above the fillers.
        EXPECT_GT(handle, 1100);
        ASSERT_EQ(socket->Bind(&self.address, self.length), S_OK);
        uint32_t sent = 0;
        ASSERT_EQ(socket->WriteTo(&self.address, self.length, "x", 1, &sent, 0), S_OK);
        short readable = 0;
        // select's fd_set holds only descriptors below FD_SETSIZE, commonly 1024, so this wait
        // shows GetStatus does not depend on it.
        EXPECT_EQ(socket->GetStatus(&readable, nullptr, nullptr, 1000000), S_OK);
        EXPECT_EQ(readable, -1);
    }
    for (int fd : fillers) {
        close(fd);
    }
    close(null);
}

} // namespace
