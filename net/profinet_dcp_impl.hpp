#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <spdlog/logger.h>

#include "kelvora/core/profinet_dcp.hpp"

namespace kvc {

// Profinet DCP over raw Ethernet; each operation opens its own transport and
// runs on the caller's thread.
class ProfinetDCPImpl : public ProfinetDCP {
public:
    ProfinetDCPImpl(uint32_t scanTimeoutMs, uint32_t responseTimeoutMs)
        : scanTimeoutMs(scanTimeoutMs), responseTimeoutMs(responseTimeoutMs) {}

    uint32_t getScanTimeout() const override { return scanTimeoutMs; }
    void setScanTimeout(uint32_t timeoutMsec) override { scanTimeoutMs = timeoutMsec; }
    uint32_t getResponseTimeout() const override { return responseTimeoutMs; }
    void setResponseTimeout(uint32_t timeoutMsec) override { responseTimeoutMs = timeoutMsec; }
    ResultVoid isServiceAvailable(const BusHardwareId& busHardwareId) override;
    ResultProfinetDevices scanProfinetDevices(const BusHardwareId& busHardwareId,
                                              const BusHardwareOptions& options = BusHardwareOptions()) override;
    ResultVoid setupProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice,
                                   bool savePermanent) override;
    ResultVoid resetProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice) override;
    ResultVoid blinkProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice) override;
    ResultVoid validateProfinetDeviceIp(const BusHardwareId& busHardwareId,
                                        const ProfinetDevice& profinetDevice) override;

    static std::shared_ptr<spdlog::logger> logger;

private:
    std::atomic<uint32_t> scanTimeoutMs;
    std::atomic<uint32_t> responseTimeoutMs;
};

} // namespace kvc
