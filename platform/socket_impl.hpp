/*
 * Declares the ISocket service object. Its methods map one-to-one onto the platform::any::Socket
 * it holds, and failures are translated into HRESULTs.
 */
#pragma once

#include "kelvora/platform/socket_interface.hpp"
#include "platform/intfimpl.hpp"
#include "platform/socket.hpp"

// The socket service object: a platform::any::Socket behind ISocket.
// Destruction closes an open descriptor.
class ISocketImpl : public InterfaceImplementationT<ISocket, &IID_ISocket> {
public:
    HRESULT get_Handle(int64_t* handle) override;
    HRESULT Create(int family, int type, int protocol) override;
    HRESULT Close() override;
    HRESULT Shutdown(int how) override;
    HRESULT GetOption(int level, int name, void* value, uint32_t* length) override;
    HRESULT SetOption(int level, int name, const void* value, uint32_t length) override;
    HRESULT Control(uint32_t command, void* argument) override;
    HRESULT Bind(const void* address, uint32_t length) override;
    // Each flag that is not null is set to -1 or 0. The timeout is in microseconds and is always
    // finite.
    HRESULT GetStatus(short* readable, short* writable, short* failed, uint64_t timeoutMicroseconds) override;
    HRESULT GetAvailBytes(uint32_t* count) override;
    HRESULT Read(void* buffer, uint32_t size, uint32_t* received, int flags) override;
    HRESULT Write(const void* data, uint32_t length, uint32_t* sent, int flags) override;
    HRESULT ReadFrom(void* address, uint32_t* addressLength, void* buffer, uint32_t size, uint32_t* received,
                     int flags) override;
    HRESULT WriteTo(const void* address, uint32_t addressLength, const void* data, uint32_t length, uint32_t* sent,
                    int flags) override;

private:
    // This is the only state the object has. A fresh object holds no descriptor until Create is
    // called.
    platform::any::Socket socket;
};

// The creator registered for IID_ISocket: a closed socket. E_OUTOFMEMORY.
int CreateSocketInstance(IUnknown*& out);
