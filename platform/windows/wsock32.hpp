#pragma once

// The Winsock 1.1 functions the socket uses, imported from WSOCK32.dll by
// their published ordinals (wsock32_ordinals.def). Their meaning is that of
// the functions named in each comment; the types are the SDK's.
#include <winsock2.h>

extern "C" {
__declspec(dllimport) int WSAAPI kvWsBind(SOCKET s, const sockaddr* name, int length);           // bind
__declspec(dllimport) int WSAAPI kvWsCloseSocket(SOCKET s);                                       // closesocket
__declspec(dllimport) int WSAAPI kvWsGetSockOpt(SOCKET s, int level, int name, char* value, int* length); // getsockopt
__declspec(dllimport) int WSAAPI kvWsIoctlSocket(SOCKET s, long command, u_long* argument);      // ioctlsocket
__declspec(dllimport) int WSAAPI kvWsRecv(SOCKET s, char* buffer, int length, int flags);        // recv
__declspec(dllimport) int WSAAPI kvWsRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from,
                                              int* fromLength);                                   // recvfrom
__declspec(dllimport) int WSAAPI kvWsSelect(int ignored, fd_set* readable, fd_set* writable, fd_set* failed,
                                            const timeval* timeout);                              // select
__declspec(dllimport) int WSAAPI kvWsSend(SOCKET s, const char* buffer, int length, int flags);  // send
__declspec(dllimport) int WSAAPI kvWsSendTo(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to,
                                            int toLength);                                        // sendto
__declspec(dllimport) int WSAAPI kvWsSetSockOpt(SOCKET s, int level, int name, const char* value, int length); // setsockopt
__declspec(dllimport) int WSAAPI kvWsShutdown(SOCKET s, int how);                                 // shutdown
__declspec(dllimport) SOCKET WSAAPI kvWsSocket(int family, int type, int protocol);               // socket
__declspec(dllimport) int WSAAPI kvWsGetLastError(void);                                          // WSAGetLastError
__declspec(dllimport) int WSAAPI kvWsStartup(WORD version, WSADATA* data);                        // WSAStartup
__declspec(dllimport) int WSAAPI kvWsCleanup(void);                                               // WSACleanup
__declspec(dllimport) int WSAAPI kvWsFdIsSet(SOCKET s, fd_set* set);                              // __WSAFDIsSet
}
