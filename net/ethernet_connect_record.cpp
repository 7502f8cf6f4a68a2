// POSIX body; the Windows build brings its own in platform/windows/.
#include "net/ethernet_connect_record.hpp"

namespace kvc {

namespace {
// One microsecond (0 seconds, 1 microsecond), so each read waits only that long for readiness and
// the transport polls; it lives in static storage because the returned record keeps its address
// after this function returns.
const timeval RECEIVE_TIMEOUT{0, 1};
} // namespace

platform::any::_ETHERNET_CONNECT_PARAMS transportConnectRecord(const char* adapterName, void* readContext,
                                                               platform::any::EthernetReadCallback readCallback,
                                                               uint16_t etherType) {
    platform::any::_ETHERNET_CONNECT_PARAMS params{};
    params.size = platform::any::ETHERNET_CONNECT_PARAMS_SIZE;
    params.adapterName = adapterName;
    // create passes the transport itself here, and EthernetReadFilter takes it back from its
    // context argument.
    params.readContext = readContext;
    params.readCallback = readCallback;
    params.etherType = etherType;
    params.sendTimeout = nullptr;
    params.receiveTimeout = &RECEIVE_TIMEOUT;
    return params;
}

} // namespace kvc
