// Windows bodies of the Ethernet API's reference pair: raw Ethernet goes
// through the packet-capture library, which the references keep loaded.
#include "platform/ethernet_api_srv.hpp"
#include "platform/windows/packet_capture_library.hpp"

HRESULT referenceEthernetAPI() {
    return platform::windows::acquirePacketCaptureLibrary();
}

HRESULT dereferenceEthernetAPI() {
    return platform::windows::releasePacketCaptureLibrary();
}
