// Windows body of the Ethernet transport's connect record. The capture
// library has no EtherType filter: the transport's receive filter alone picks
// its frames.
#include "net/ethernet_connect_record.hpp"

namespace kvc {

namespace {
const int READ_TIMEOUT_MS = 10;
} // namespace

platform::any::_ETHERNET_CONNECT_PARAMS transportConnectRecord(const char* adapterName, void* readContext,
                                                               platform::any::EthernetReadCallback readCallback,
                                                               uint16_t) {
    platform::any::_ETHERNET_CONNECT_PARAMS params{};
    params.size = platform::any::ETHERNET_CONNECT_PARAMS_SIZE;
    params.adapterName = adapterName;
    params.readContext = readContext;
    params.readCallback = readCallback;
    params.snapLength = nullptr; // the default capture length
    params.readTimeoutMs = &READ_TIMEOUT_MS;
    return params;
}

} // namespace kvc
