#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "kelvora/core/profinet_dcp.hpp"
#include "net/ethernet_transport.hpp"
#include "net/profinet_dcp_packet.hpp"

namespace kvc {

// Profinet DCP over raw Ethernet; each operation opens its own transport and
// runs on the caller's thread. Errors beyond those named: the adapter,
// socket, send and receive errors of EthernetTransport.
class ProfinetDCPImpl : public ProfinetDCP {
public:
    ProfinetDCPImpl(uint32_t scanTimeoutMs, uint32_t responseTimeoutMs)
        : scanTimeoutMs(scanTimeoutMs), responseTimeoutMs(responseTimeoutMs) {}

    uint32_t getScanTimeout() const override { return scanTimeoutMs; }
    void setScanTimeout(uint32_t timeoutMsec) override { scanTimeoutMs = timeoutMsec; }
    uint32_t getResponseTimeout() const override { return responseTimeoutMs; }
    void setResponseTimeout(uint32_t timeoutMsec) override { responseTimeoutMs = timeoutMsec; }

    // Whether the adapter exists and raw Ethernet may be used: 602 "Invalid
    // bus hardware.", 100 (no such adapter), 603/605 with the platform's text.
    ResultVoid isServiceAvailable(const BusHardwareId& busHardwareId) override;
    // Every device that answers an Identify request within the scan time-out,
    // in order of arrival. 602 for invalid options (stored otherwise, for
    // later operations too), 607 "No devices were found within the specified
    // time interval.".
    ResultProfinetDevices scanProfinetDevices(const BusHardwareId& busHardwareId,
                                              const BusHardwareOptions& options = BusHardwareOptions()) override;
    // Sets station name and IPv4 parameters. 602 for an invalid device
    // (MAC, name, addresses) or "Device name is too long.", 607 when the
    // device does not answer, 300 when it refuses a block.
    ResultVoid setupProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice,
                                   bool savePermanent) override;
    // Resets the device to factory settings; errors as setup.
    ResultVoid resetProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice) override;
    // Makes the device signal (blink); errors as setup.
    ResultVoid blinkProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice) override;
    // Whether the device's address fits the adapter's IPv4 network; no
    // traffic. 602 with "Invalid network mask.", "Invalid IP address.", "The
    // IP address matches the address of the network adapter.", "The IP
    // address is outside the network bounds." or "The IP address is the
    // network or broadcast address of the adapter's network.".
    ResultVoid validateProfinetDeviceIp(const BusHardwareId& busHardwareId,
                                        const ProfinetDevice& profinetDevice) override;

    static std::shared_ptr<spdlog::logger> logger;

private:
    // The first failing check's text, or "" for a sound device. Without
    // `full` only the MAC is checked.
    static std::string validateDevice(const ProfinetDevice& device, bool full);
    ResultVoid getAdapterName(std::string& name, const BusHardwareId& busHardwareId) const;
    ResultVoid startCommunication(EthernetTransport& transport, const BusHardwareId& busHardwareId) const;
    static ResultVoid validateDeviceArgument(const ProfinetDevice& device, bool full);
    using SetRequestBuilder = std::function<bool(ProfinetDCPPacket&, const uint8_t*, const uint8_t*)>;
    // Checks the device (fully for `full`), opens a transport and sends the
    // Set request `build` makes for (device MAC, adapter MAC).
    ResultVoid setRequest(const BusHardwareId& busHardwareId, const ProfinetDevice& device, bool full,
                          const SetRequestBuilder& build);
    ResultVoid transactDcpSet(const EthernetTransport& transport, const ProfinetDCPPacket& request);
    ResultVoid waitResponse(const EthernetTransport& transport, const ProfinetDCPPacket& request, uint16_t frameId,
                            uint16_t service);
    bool processIdentifyResponse(ProfinetDevice& device, const ProfinetDCPPacket& request,
                                 const std::vector<uint8_t>& frame) const;
    ResultVoid logAndReturnError(KvcErrorCode code, const std::string& message, int32_t extendedCode) const;
    static void logResponseBytes(const std::vector<uint8_t>& frame);
    static void logFailedProcessIdentifyResponse(const std::string& text, const std::vector<uint8_t>& frame);

    std::atomic<uint32_t> scanTimeoutMs;
    std::atomic<uint32_t> responseTimeoutMs;
};

} // namespace kvc
