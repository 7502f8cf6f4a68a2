// Feeds arbitrary bytes to everything that reads DCP frames from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/profinet_dcp_identify.hpp"
#include "net/profinet_dcp_packet.hpp"
#include "net/profinet_dcp_requests.hpp"

namespace {
const uint8_t ADAPTER[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> frame(data, data + size);

    // Answers are read for a request whose Xid the input may carry: bytes
    // 18..21 of a request built here are overwritten by the input's.
    kvc::ProfinetDCPPacket request;
    kvc::buildIdentifyAllRequest(request, ADAPTER);
    if (frame.size() >= 26) {
        std::copy(ADAPTER, ADAPTER + 6, frame.begin());
        std::vector<uint8_t> bytes = request.getData();
        std::copy(frame.begin() + 18, frame.begin() + 22, bytes.begin() + 18);
        request = kvc::ProfinetDCPPacket(bytes);
    }

    kvc::ProfinetDevice device;
    std::string reason;
    kvc::parseIdentifyResponse(device, request, frame, reason);

    kvc::ProfinetDCPPacket packet(frame);
    packet.isValid();
    for (const kvc::DCP_OPTION* block : packet.getDcpOptions()) {
        block->getDataPtr();
    }
    packet.getDcpOptionPtr(static_cast<uint16_t>(size));
    packet.addDcpOption(kvc::dcp::OPTION_SIGNAL, {0, 1, 0, 0}, kvc::dcp::QUALIFIER_TEMPORARY);
    return 0;
}
