/*
 * Exposes a platform::any::Socket through the ISocket service methods. Each method calls the
 * matching Socket operation and turns its error number into an HRESULT. toResult maps 0 to S_OK
 * and any other number through kvResultFromErrno. The object is created through the creator
 * registered for IID_ISocket.
 */
#include "platform/socket_impl.hpp"

#include <new>

#include "platform/kvcom.hpp"

namespace {

HRESULT toResult(int error) { return error == 0 ? S_OK : kvResultFromErrno(error); }

} // namespace

// When no socket is open, the handle reads as NO_SOCKET_HANDLE, which is -1 on POSIX.
HRESULT ISocketImpl::get_Handle(int64_t* handle) {
    if (handle == nullptr) {
        return E_POINTER;
    }
    *handle = socket.getHandle();
    return S_OK;
}

HRESULT ISocketImpl::Create(int family, int type, int protocol) { return toResult(socket.create(family, type, protocol)); }

HRESULT ISocketImpl::Close() { return toResult(socket.closeHandle()); }

HRESULT ISocketImpl::Shutdown(int how) { return toResult(socket.shutDown(how)); }

HRESULT ISocketImpl::GetOption(int level, int name, void* value, uint32_t* length) {
    return toResult(socket.getOption(level, name, value, length));
}

HRESULT ISocketImpl::SetOption(int level, int name, const void* value, uint32_t length) {
    return toResult(socket.setOption(level, name, value, length));
}

HRESULT ISocketImpl::Control(uint32_t command, void* argument) { return toResult(socket.control(command, argument)); }

HRESULT ISocketImpl::Bind(const void* address, uint32_t length) {
    return toResult(socket.bindToAddr(static_cast<const sockaddr*>(address), length));
}

HRESULT ISocketImpl::GetStatus(short* readable, short* writable, short* failed, uint64_t timeoutMicroseconds) {
    // Every flag given is zeroed first, so a rejected timeout or a failed wait leaves it 0.
    for (short* flag : {readable, writable, failed}) {
        if (flag != nullptr) {
            *flag = 0;
        }
    }
    // On Windows, tv_sec is 32 bits, so a timeout whose seconds do not fit is refused before any
    // wait. There is no way to wait without limit here, because a timeout is always passed.
    if (!platform::any::Socket::fitsTimeval(timeoutMicroseconds)) {
        return E_INVALIDARG;
    }
    bool isReadable = false;
    bool isWritable = false;
    bool hasFailed = false;
    const timeval timeout = platform::any::Socket::microsecondsToTimeval(timeoutMicroseconds);
    // Only the flags the caller supplied are asked for; with none supplied, checkStatus answers
    // 22.
    const int error = socket.checkStatus(readable != nullptr ? &isReadable : nullptr,
                                         writable != nullptr ? &isWritable : nullptr,
                                         failed != nullptr ? &hasFailed : nullptr, &timeout);
    if (error != 0) {
        // A time-out arrives here as ETIME and becomes a failure HRESULT, not S_OK with the flags
        // cleared.
        return kvResultFromErrno(error);
    }
    if (readable != nullptr) {
        *readable = isReadable ? -1 : 0;
    }
    if (writable != nullptr) {
        *writable = isWritable ? -1 : 0;
    }
    if (failed != nullptr) {
        *failed = hasFailed ? -1 : 0;
    }
    return S_OK;
}

HRESULT ISocketImpl::GetAvailBytes(uint32_t* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = socket.getAvailBytes();
    return S_OK;
}

HRESULT ISocketImpl::Read(void* buffer, uint32_t size, uint32_t* received, int flags) {
    return toResult(socket.read(buffer, size, received, flags));
}

HRESULT ISocketImpl::Write(const void* data, uint32_t length, uint32_t* sent, int flags) {
    return toResult(socket.write(data, length, sent, flags));
}

HRESULT ISocketImpl::ReadFrom(void* address, uint32_t* addressLength, void* buffer, uint32_t size,
                              uint32_t* received, int flags) {
    return toResult(socket.readFrom(static_cast<sockaddr*>(address), addressLength, buffer, size, received, flags));
}

HRESULT ISocketImpl::WriteTo(const void* address, uint32_t addressLength, const void* data, uint32_t length,
                             uint32_t* sent, int flags) {
    return toResult(
        socket.writeTo(static_cast<const sockaddr*>(address), addressLength, data, length, sent, flags));
}

int CreateSocketInstance(IUnknown*& out) { return createServiceObject<ISocketImpl>(out); }

// This static object registers CreateSocketInstance under IID_ISocket during static
// initialisation.
static RegisterKelvoraInterface __register_kelvora_interfaceISocket(IID_ISocket, CreateSocketInstance);
