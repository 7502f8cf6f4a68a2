/*
 * Forwards the IEthernetSocket methods to the Ethernet C functions, and the library's added
 * methods straight to the EthernetSocket behind the handle, turning its booleans and platform
 * error numbers into HRESULTs. The handle stays null until Connect fills it, and the added methods
 * answer E_HANDLE while it is null. Creation takes a reference on the Ethernet API that
 * destruction gives back, and the row table lets plug-ins bind the C functions by name.
 */
#include "platform/ethernet_socket_impl.hpp"

#include "platform/ethernet_api_srv.hpp"
#include "platform/function_binder.hpp"
#include "platform/kvcom.hpp"

namespace {

// Through void (*)() so the compiler accepts the change of signature; the
// plug-in casts the function back to the one it knows.
template <class F>
constexpr BIND_FUNCTION row(F* function, const char* name) {
    return BIND_FUNCTION{reinterpret_cast<long (*)()>(reinterpret_cast<void (*)()>(function)), name};
}

const BIND_FUNCTION ETHERNET_FUNCTIONS[] = {
    row(&ethernetGetLastErrorDesc, "ethernetGetLastErrorDesc"),
    row(&ethernetConnect, "ethernetConnect"),
    row(&ethernetDisconnect, "ethernetDisconnect"),
    row(&ethernetRead, "ethernetRead"),
    row(&ethernetWrite, "ethernetWrite"),
};

} // namespace

// A still-connected handle is disconnected before it is deleted, and the Ethernet API reference
// taken in CreateEthernetSocketInstance is given back only after the handle is gone.
IEthernetSocketImpl::~IEthernetSocketImpl() {
    if (handle != nullptr) {
        if (handle->isConnected()) {
            ethernetDisconnect(handle);
        }
        // Every DCP operation creates one of these objects: the handle must
        // not outlive it.
        delete handle;
    }
    dereferenceEthernetAPI();
}

HRESULT IEthernetSocketImpl::QueryInterface(const _GUID& iid, void** out) {
    // IID_IFunctionBinder gets the same primary pointer, because this object itself implements
    // BindFunction; a null out falls through to the base, which answers E_POINTER.
    if (out != nullptr && iid == IID_IFunctionBinder) {
        return handOutPrimary(out);
    }
    return InterfaceImplementationT::QueryInterface(iid, out);
}

HRESULT IEthernetSocketImpl::BindFunction(long (*&out)(), const char* name) {
    return FunctionBinder::Bind(out, name, ETHERNET_FUNCTIONS, sizeof ETHERNET_FUNCTIONS / sizeof ETHERNET_FUNCTIONS[0]);
}

HRESULT IEthernetSocketImpl::get_Connected(short* connected) {
    if (connected == nullptr) {
        return E_POINTER;
    }
    *connected = handle != nullptr ? -1 : 0;
    return S_OK;
}

HRESULT IEthernetSocketImpl::GetLastErrorDesc(char* buffer, uint64_t length, uint64_t* needed) {
    size_t size = 0;
    const HRESULT result = ethernetGetLastErrorDesc(handle, buffer, static_cast<size_t>(length), &size);
    if (needed != nullptr) {
        *needed = size;
    }
    return result;
}

HRESULT IEthernetSocketImpl::Connect(const platform::any::_ETHERNET_CONNECT_PARAMS* params) {
    // Connects at most once per object: nothing resets the handle before destruction, so any held
    // handle, even a disconnected one, makes a second Connect fail with E_ILLEGAL_METHOD_CALL.
    if (handle != nullptr) {
        return E_ILLEGAL_METHOD_CALL;
    }
    return ethernetConnect(&handle, params);
}

HRESULT IEthernetSocketImpl::Disconnect() { return ethernetDisconnect(handle); }

HRESULT IEthernetSocketImpl::Read(void* buffer, uint32_t size, uint32_t* received) {
    return ethernetRead(handle, buffer, size, received);
}

HRESULT IEthernetSocketImpl::Write(const void* frame, uint32_t length, uint32_t* sent) {
    return ethernetWrite(handle, frame, length, sent);
}

HRESULT IEthernetSocketImpl::WaitReadable(uint64_t timeoutUsec) {
    if (handle == nullptr) {
        return E_HANDLE;
    }
    return handle->waitReadable(timeoutUsec) ? S_OK : S_FALSE;
}

HRESULT IEthernetSocketImpl::TakeDroppedFrames(uint64_t* dropped) {
    if (dropped == nullptr) {
        return E_POINTER;
    }
    *dropped = 0;
    if (handle == nullptr) {
        return E_HANDLE;
    }
    *dropped = handle->takeDroppedFrames();
    return S_OK;
}

HRESULT IEthernetSocketImpl::SetReceiveFilter(const platform::any::FramePattern& pattern) {
    if (handle == nullptr) {
        return E_HANDLE;
    }
    if (handle->setReceiveFilter(pattern)) {
        return S_OK;
    }
    // A refusal is told apart from a missing filter. A platform error number becomes an HRESULT
    // through kvResultFromErrno. Without a number, error text still marks a refusal (E_FAIL), and
    // no text means the platform offers no filter (S_FALSE).
    const int error = handle->getLastPlatformError();
    if (error != 0) {
        return kvResultFromErrno(error);
    }
    return handle->getLastErrorDesc().empty() ? S_FALSE : E_FAIL;
}

HRESULT IEthernetSocketImpl::ReadQueued(void* buffer, uint32_t size, platform::any::QueuedRead* read) {
    if (read == nullptr) {
        return E_POINTER;
    }
    *read = platform::any::QueuedRead();
    if (handle == nullptr) {
        return E_HANDLE;
    }
    if (!handle->readQueued(buffer, size, read)) {
        const int error = handle->getLastPlatformError();
        return error != 0 ? kvResultFromErrno(error) : E_FAIL;
    }
    // A frame that the read callback dropped was still taken, so it gives S_OK with 0 received;
    // S_FALSE means nothing was queued.
    return read->taken ? S_OK : S_FALSE;
}

HRESULT IEthernetSocketImpl::StopQueueing(uint64_t* dropped) {
    if (dropped == nullptr) {
        return E_POINTER;
    }
    *dropped = 0;
    if (handle == nullptr) {
        return E_HANDLE;
    }
    return handle->stopQueueing(dropped) ? S_OK : S_FALSE;
}

int CreateEthernetSocketInstance(IUnknown*& out) {
    out = nullptr;
    const HRESULT access = referenceEthernetAPI();
    if (access < 0) {
        return access;
    }
    try {
        // If construction throws, the reference just taken is given back before the exception
        // propagates; otherwise the object's destructor gives it back.
        out = (new IEthernetSocketImpl())->asUnknown();
    } catch (...) {
        dereferenceEthernetAPI();
        throw;
    }
    return S_OK;
}

static RegisterKelvoraInterface __register_kelvora_interfaceIEthernetSocket(IID_IEthernetSocket,
                                                                           CreateEthernetSocketInstance);
