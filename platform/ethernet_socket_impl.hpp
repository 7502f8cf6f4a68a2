#pragma once

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/ethernet_socket.hpp"
#include "kelvora/platform/ethernet_socket_interface.hpp"
#include "platform/intfimpl.hpp"

// The IEthernetSocket service object: holds at most one handle of the
// Ethernet C functions and forwards to them. It connects once; the handle is
// closed and freed when the object is destroyed.
class IEthernetSocketImpl : public InterfaceImplementationT<IEthernetSocket, &IID_IEthernetSocket> {
public:
    IEthernetSocketImpl() = default;
    ~IEthernetSocketImpl() override;

    // Also answers IID_IFunctionBinder with the primary interface.
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    // ethernetGetLastErrorDesc, ethernetConnect, ethernetDisconnect,
    // ethernetRead, ethernetWrite by name; E_NOTIMPL for others.
    HRESULT BindFunction(long (*&out)(), const char* name) override;
    HRESULT get_Connected(short* connected) override;
    HRESULT GetLastErrorDesc(char* buffer, uint64_t length, uint64_t* needed) override;
    HRESULT Connect(const platform::any::_ETHERNET_CONNECT_PARAMS* params) override;
    HRESULT Disconnect() override;
    HRESULT Read(void* buffer, uint32_t size, uint32_t* received) override;
    HRESULT Write(const void* frame, uint32_t length, uint32_t* sent) override;

    // Not part of IEthernetSocket: for the library's own transport, which
    // knows how long it wants to wait. S_OK when a frame may be waiting,
    // S_FALSE when timeoutUsec passed without one, E_HANDLE when never
    // connected. See EthernetSocket::waitReadable.
    HRESULT WaitReadable(uint64_t timeoutUsec);
    // Not part of IEthernetSocket either: the frames the system dropped for
    // want of queue room since the last call (0 where it does not count
    // them). S_OK, E_POINTER for a null count, E_HANDLE when never connected.
    HRESULT TakeDroppedFrames(uint64_t* dropped);
    // Not part of IEthernetSocket either: lets the system queue only the
    // frames that match `pattern` (see EthernetSocket::setReceiveFilter).
    // S_OK when it does; S_FALSE where the platform offers no filter;
    // E_HANDLE when never connected; 0x80070000 with the platform error, or
    // E_FAIL, when the system refused. Every frame keeps coming unless S_OK.
    HRESULT SetReceiveFilter(const platform::any::FramePattern& pattern);
    // Nor this: the next frame already queued and what the system tells of
    // when it received it (see EthernetSocket::readQueued). S_OK with a
    // frame taken (its received count is 0 when the read callback dropped
    // it), S_FALSE when none was queued, E_POINTER for a null read, E_HANDLE
    // when never connected, else as Read.
    HRESULT ReadQueued(void* buffer, uint32_t size, platform::any::QueuedRead* read);
    // Nor this: from now on the system queues no frame for the socket, and
    // *dropped gets the frames it dropped since they were last counted (see
    // EthernetSocket::stopQueueing); for another thread than the reader's.
    // S_OK when it stopped; S_FALSE where the platform cannot; E_POINTER for
    // a null count; E_HANDLE when never connected.
    HRESULT StopQueueing(uint64_t* dropped);

private:
    platform::any::EthernetSocket* handle = nullptr;
};

// The creator registered for IID_IEthernetSocket: E_ACCESSDENIED without
// the rights for raw Ethernet, else S_OK with a new object.
int CreateEthernetSocketInstance(IUnknown*& out);
