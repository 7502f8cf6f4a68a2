// Sockets on Winsock 1.1: the Windows error numbers, the start-up count, and
// readiness waits. Runs in a network namespace of its own (loopback only).
#include "platform/socket.hpp"
#include "platform/windows/wsock32.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using platform::any::Socket;

// The exact codes the Socket methods return, compared as plain ints; each test below relies on
// these numbers.
constexpr int NOT_OPEN = 6;
constexpr int ALREADY_OPEN = 1;
constexpr int INVALID_ARGUMENT = 87;
constexpr int TIMED_OUT = 1460;
constexpr int NOT_INITIALISED = 10093; // WSANOTINITIALISED

// Whether Winsock is started in the process, asked without starting it.
bool winsockStarted() {
    // A datagram socket is a cheap probe. It fails with NOT_INITIALISED only while Winsock is not
    // started, and the probe never starts Winsock, so asking does not change the answer.
    const SOCKET probe = kvWsSocket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET) {
        // Any other failure still shows that Winsock answered, so it counts as started.
        return kvWsGetLastError() != NOT_INITIALISED;
    }
    // The probe is closed at once so it holds nothing that the tests count.
    kvWsCloseSocket(probe);
    return true;
}

// Port 0 lets the system choose a port on bind; the caller reads the chosen port back with
// getsockname.
sockaddr_in loopback(uint16_t port = 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The test begins with Winsock stopped and probes after every create and close.
TEST(WindowsSocket, WinsockLivesFromTheFirstSocketToTheLast) {
    ASSERT_FALSE(winsockStarted());
    Socket first;
    Socket second;
    ASSERT_EQ(first.create(AF_INET, SOCK_DGRAM, 0), 0);
    ASSERT_EQ(second.create(AF_INET, SOCK_DGRAM, 0), 0);
    EXPECT_TRUE(winsockStarted());
    EXPECT_EQ(first.closeHandle(), 0);
    EXPECT_TRUE(winsockStarted()) << "the second socket still holds it";
    // A second close neither fails quietly nor gives back a second reference.
    EXPECT_EQ(first.closeHandle(), NOT_OPEN);
    EXPECT_TRUE(winsockStarted());
    EXPECT_EQ(second.closeHandle(), 0);
    // Winsock stops only after the last open socket is closed.
    EXPECT_FALSE(winsockStarted());
}

// The destructor alone, with no closeHandle, gives the reference back.
TEST(WindowsSocket, ADestroyedSocketGivesItsReferenceBack) {
    {
        Socket socket;
        ASSERT_EQ(socket.create(AF_INET, SOCK_DGRAM, 0), 0);
        EXPECT_TRUE(winsockStarted());
    }
    EXPECT_FALSE(winsockStarted());
}

// Family -1 makes the create fail; afterwards the socket is not open and Winsock is not started.
TEST(WindowsSocket, AFailedCreateHoldsNoReference) {
    Socket socket;
    EXPECT_NE(socket.create(-1, SOCK_DGRAM, 0), 0);
    EXPECT_FALSE(socket.isOpen());
    EXPECT_FALSE(winsockStarted());
}

// A second create on an open socket answers ALREADY_OPEN and keeps the first handle. Winsock is
// stopped after one close, so the refused call held no reference.
TEST(WindowsSocket, CreatingTwiceKeepsTheFirstSocket) {
    Socket socket;
    ASSERT_EQ(socket.create(AF_INET, SOCK_DGRAM, 0), 0);
    const auto handle = socket.getHandle();
    EXPECT_EQ(socket.create(AF_INET, SOCK_DGRAM, 0), ALREADY_OPEN);
    EXPECT_EQ(socket.getHandle(), handle);
    EXPECT_EQ(socket.closeHandle(), 0);
    EXPECT_FALSE(winsockStarted()) << "the refused create took a reference";
}

// Every call on a socket that was never opened answers NOT_OPEN. count starts at 99 so the test
// can see that read resets it to 0.
TEST(WindowsSocket, ClosedSocketAnswersNotOpen) {
    Socket socket;
    char buffer[8];
    uint32_t count = 99;
    bool readable = true;
    int value = 0;
    uint32_t length = sizeof(value);
    EXPECT_EQ(socket.getHandle(), platform::any::NO_SOCKET_HANDLE);
    EXPECT_EQ(socket.closeHandle(), NOT_OPEN);
    EXPECT_EQ(socket.shutDown(SD_BOTH), NOT_OPEN);
    EXPECT_EQ(socket.getOption(SOL_SOCKET, SO_TYPE, &value, &length), NOT_OPEN);
    EXPECT_EQ(socket.read(buffer, sizeof buffer, &count, 0), NOT_OPEN);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket.write(buffer, sizeof buffer, &count, 0), NOT_OPEN);
    EXPECT_EQ(socket.checkReadabilityUsec(&readable, 1000), NOT_OPEN);
    // getAvailBytes returns no error code, so it reports 0 on a closed socket.
    EXPECT_EQ(socket.getAvailBytes(), 0u);
}

// The socket is closed, yet these calls answer INVALID_ARGUMENT and not NOT_OPEN, so the arguments
// are checked first. Lengths of 0x80000000 and more are refused, as is a checkStatus call with
// every pointer null.
TEST(WindowsSocket, ArgumentsAreCheckedBeforeTheSocket) {
    Socket socket;
    char buffer[8];
    uint32_t count = 99;
    EXPECT_EQ(socket.read(buffer, 0x80000000u, &count, 0), INVALID_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket.write(buffer, 0xFFFFFFFFu, &count, 0), INVALID_ARGUMENT);
    EXPECT_EQ(socket.checkStatus(nullptr, nullptr, nullptr, nullptr), INVALID_ARGUMENT);
}

// fitsTimeval takes microseconds: 0x7FFFFFFF seconds is the largest value accepted, and one second
// more is refused.
TEST(WindowsSocket, TimeValuesMustFitWinsocks32BitSeconds) {
    EXPECT_TRUE(Socket::fitsTimeval(0x7FFFFFFFull * 1000000));
    EXPECT_FALSE(Socket::fitsTimeval(0x80000000ull * 1000000));
}

TEST(WindowsSocket, ReadinessTimesOutThenSeesADatagram) {
    Socket receiver;
    Socket sender;
    ASSERT_EQ(receiver.create(AF_INET, SOCK_DGRAM, 0), 0);
    ASSERT_EQ(sender.create(AF_INET, SOCK_DGRAM, 0), 0);
    sockaddr_in address = loopback();
    ASSERT_EQ(receiver.bindToAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    // The bind picked a port; getsockname writes it into address so the sender can reach the
    // receiver.
    ASSERT_EQ(getsockname(receiver.getHandle(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    bool readable = true;
    // Nothing has been sent, so a 1000 microsecond wait ends with TIMED_OUT and sets readable to
    // false.
    EXPECT_EQ(receiver.checkReadabilityUsec(&readable, 1000), TIMED_OUT);
    EXPECT_FALSE(readable);

    uint32_t sent = 0;
    ASSERT_EQ(sender.writeTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, "frame", 5, &sent, 0), 0);
    EXPECT_EQ(sent, 5u);
    ASSERT_EQ(receiver.checkReadabilityMsec(&readable, 10000), 0); // only bounds a wait for the frame
    EXPECT_TRUE(readable);
    // The five bytes of the one waiting datagram.
    EXPECT_EQ(receiver.getAvailBytes(), 5u);
    char buffer[16] = {};
    uint32_t received = 0;
    ASSERT_EQ(receiver.read(buffer, sizeof buffer, &received, 0), 0);
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(std::memcmp(buffer, "frame", 5), 0);
}

// SO_TYPE must report SOCK_DGRAM; FIONBIO with 1 makes the socket non-blocking.
TEST(WindowsSocket, OptionsAndControl) {
    Socket socket;
    ASSERT_EQ(socket.create(AF_INET, SOCK_DGRAM, 0), 0);
    int type = 0;
    uint32_t length = sizeof type;
    ASSERT_EQ(socket.getOption(SOL_SOCKET, SO_TYPE, &type, &length), 0);
    EXPECT_EQ(type, SOCK_DGRAM);
    const int size = 65536;
    EXPECT_EQ(socket.setOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    u_long nonBlocking = 1;
    EXPECT_EQ(socket.control(FIONBIO, &nonBlocking), 0);
}

} // namespace
