#pragma once

#include <cstdint>

#include "kelvora/platform/ethernet_socket_interface.hpp"

namespace kvc {

// The connect record with which the Ethernet transport opens its raw socket,
// in the layout of the system it is built for (ethernet_connect_record.cpp
// of each build): the adapter, the transport's receive filter and, where the
// record has it, the EtherType; each read waits only a short time (1 µs of
// readiness on Linux, a 10 ms capture time-out on Windows).
platform::any::_ETHERNET_CONNECT_PARAMS transportConnectRecord(const char* adapterName, void* readContext,
                                                               platform::any::EthernetReadCallback readCallback,
                                                               uint16_t etherType);

} // namespace kvc
