/*
 * Exports the C entry points over EthernetSocket handles: each checks its arguments, forwards to
 * the socket and turns a false result into an HRESULT built from the socket's platform error,
 * leaving that same code as the thread's last error. ethernetConnect owns the new socket until
 * connecting succeeds and only then hands it to the caller. ethernetGetLastErrorDesc reads the
 * last error before doing anything else.
 */
#include "platform/ethernet_api_srv.hpp"

#include <cstring>
#include <new>
#include <string>

#include "kelvora/platform/kvcom.hpp"
#include "platform/last_error.hpp"
#include "platform/platform_error_text.hpp"

using platform::any::EthernetSocket;
using platform::any::getLastError;
using platform::any::setLastError;

namespace {

// A failure whose result code is also left as the thread's last error.
HRESULT reported(HRESULT result) {
    setLastError(result);
    return result;
}

// The result of a failed socket operation; also left as the last error.
HRESULT failureOf(const EthernetSocket& socket) {
    const int error = socket.getLastPlatformError();
    // A failure with no platform error recorded becomes E_FAIL.
    return reported(error != 0 ? kvResultFromErrno(error) : E_FAIL);
}

// The last error is set to PLATFORM_NOT_CONNECTED, while the caller gets E_HANDLE, not a code
// derived from it.
HRESULT nullHandle() {
    setLastError(platform::any::PLATFORM_NOT_CONNECTED);
    return E_HANDLE;
}

} // namespace

extern "C" {

HRESULT ethernetConnect(EthernetSocket** handle, const platform::any::_ETHERNET_CONNECT_PARAMS* params) {
    if (handle == nullptr) {
        return reported(E_POINTER);
    }
    *handle = nullptr;
    // The record is checked here as well as in connect, so a bad record fails before any socket is
    // allocated.
    if (params == nullptr || params->size < platform::any::ETHERNET_CONNECT_PARAMS_SIZE ||
        params->adapterName == nullptr || params->adapterName[0] == '\0') {
        return reported(E_INVALIDARG);
    }
    EthernetSocket* socket = newPlatformEthernetSocket();
    if (socket == nullptr) {
        setLastError(platform::any::PLATFORM_OUT_OF_MEMORY);
        return E_OUTOFMEMORY;
    }
    if (!socket->connect(*params)) {
        // The result is taken before delete, because the socket's recorded error goes with it.
        const HRESULT result = failureOf(*socket);
        delete socket;
        return reported(result); // the destructor may have changed the last error
    }
    *handle = socket;
    return S_OK;
}

HRESULT ethernetDisconnect(EthernetSocket* handle) {
    if (handle == nullptr) {
        return nullHandle();
    }
    return handle->disconnect() ? S_OK : failureOf(*handle);
}

HRESULT ethernetRead(EthernetSocket* handle, void* buffer, uint32_t size, uint32_t* received) {
    if (handle == nullptr) {
        return nullHandle();
    }
    return handle->read(buffer, size, received) ? S_OK : failureOf(*handle);
}

HRESULT ethernetWrite(EthernetSocket* handle, const void* frame, uint32_t length, uint32_t* sent) {
    if (handle == nullptr) {
        return nullHandle();
    }
    return handle->write(frame, length, sent) ? S_OK : failureOf(*handle);
}

HRESULT ethernetGetLastErrorDesc(EthernetSocket* handle, char* buffer, size_t length, size_t* needed) {
    // Read before anything else runs, so the text describes the caller's last failure.
    const int lastError = getLastError();
    if (needed != nullptr) {
        *needed = 0;
    }
    // A null buffer with length 0 passes, which lets a caller learn the size: when there is text
    // it gets STRSAFE_E_INSUFFICIENT_BUFFER with *needed filled in.
    if ((buffer == nullptr) != (length == 0)) {
        return E_INVALIDARG;
    }
    if (buffer != nullptr) {
        buffer[0] = '\0';
    }
    try {
        std::string text;
        if (handle != nullptr) {
            text = handle->getLastErrorDesc();
        } else if (lastError != 0) {
            const HRESULT result = platform::renderPlatformErrorText(static_cast<uint32_t>(lastError), text);
            if (result < 0) {
                return result;
            }
        }
        if (text.empty()) {
            return S_OK;
        }
        // The size counts the terminator: a 12-character text needs 13 bytes and is copied
        // together with it.
        const size_t size = text.size() + 1;
        if (needed != nullptr) {
            *needed = size;
        }
        if (length < size) {
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        std::memcpy(buffer, text.c_str(), size);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // extern "C"
