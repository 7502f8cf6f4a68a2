// Windows bodies of what the Ethernet API leaves to each system: raw Ethernet
// goes through the packet-capture library, which the references keep loaded.
#include <new>

#include "platform/ethernet_api_srv.hpp"
#include "platform/windows/packet_capture_library.hpp"
#include "platform/windows/windows_ethernet_socket.hpp"

HRESULT referenceEthernetAPI() {
    return platform::windows::acquirePacketCaptureLibrary();
}

HRESULT dereferenceEthernetAPI() {
    return platform::windows::releasePacketCaptureLibrary();
}

platform::any::EthernetSocket* newPlatformEthernetSocket() {
    return new (std::nothrow) platform::windows::WindowsEthernetSocket();
}
