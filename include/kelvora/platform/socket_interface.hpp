#pragma once

#include <cstdint>

#include "kelvora/platform/unknown.hpp"

// An ordinary socket, created through KvGetClassObject for IID_ISocket.
// Every slot but get_Handle and GetAvailBytes forwards to the socket and
// gives S_OK or 0x80070000 combined with its error number: 0x80070009 when no
// socket is open, 0x8007004D when one is open already, 0x80070016 when
// GetStatus asks for nothing, 0x8007003E when GetStatus times out, another
// errno from the system, 0xFFFFFFFF when the system failed with errno 0.
class ISocket : public IUnknown {
public:
    // Slot 3. The descriptor, -1 when closed. E_POINTER for a null handle.
    virtual HRESULT get_Handle(int64_t* handle) = 0;
    // Slot 4. socket(family, type, protocol).
    virtual HRESULT Create(int family, int type, int protocol) = 0;
    // Slot 5. close(); the socket is closed afterwards in every case.
    virtual HRESULT Close() = 0;
    // Slot 6. shutdown(how).
    virtual HRESULT Shutdown(int how) = 0;
    // Slot 7. getsockopt.
    virtual HRESULT GetOption(int level, int name, void* value, uint32_t* length) = 0;
    // Slot 8. setsockopt.
    virtual HRESULT SetOption(int level, int name, const void* value, uint32_t length) = 0;
    // Slot 9. ioctl.
    virtual HRESULT Control(uint32_t command, void* argument) = 0;
    // Slot 10. bind.
    virtual HRESULT Bind(const void* address, uint32_t length) = 0;
    // Slot 11. Waits up to timeoutMicroseconds until the socket is readable,
    // writable or has an exceptional condition, as asked by the non-null
    // flags; each asked flag reads -1 when so, else 0.
    virtual HRESULT GetStatus(short* readable, short* writable, short* failed, uint64_t timeoutMicroseconds) = 0;
    // Slot 12. Bytes waiting to be read (0 when closed). E_POINTER for a
    // null count.
    virtual HRESULT GetAvailBytes(uint32_t* count) = 0;
    // Slot 13. One recv; received (optional) is 0 unless it succeeds.
    virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* received, int flags) = 0;
    // Slot 14. One send; sent (optional) is 0 unless it succeeds.
    virtual HRESULT Write(const void* data, uint32_t length, uint32_t* sent, int flags) = 0;
    // Slot 15. One recvfrom.
    virtual HRESULT ReadFrom(void* address, uint32_t* addressLength, void* buffer, uint32_t size, uint32_t* received,
                             int flags) = 0;
    // Slot 16. One sendto.
    virtual HRESULT WriteTo(const void* address, uint32_t addressLength, const void* data, uint32_t length,
                            uint32_t* sent, int flags) = 0;

protected:
    ~ISocket() = default;
};
