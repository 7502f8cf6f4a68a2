#pragma once

#include <cstdint>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/profinet_device.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

// Finds and configures Profinet devices on one network adapter (named by the
// bus hardware identifier's hardware specifier) with Profinet DCP.
class KV_API ProfinetDCP {
public:
    virtual ~ProfinetDCP() = default;
    virtual uint32_t getScanTimeout() const = 0;
    virtual void setScanTimeout(uint32_t timeoutMsec) = 0;
    virtual uint32_t getResponseTimeout() const = 0;
    virtual void setResponseTimeout(uint32_t timeoutMsec) = 0;
    virtual ResultVoid isServiceAvailable(const BusHardwareId& busHardwareId) = 0;
    virtual ResultProfinetDevices scanProfinetDevices(const BusHardwareId& busHardwareId,
                                                      const BusHardwareOptions& options = BusHardwareOptions()) = 0;
    virtual ResultVoid setupProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice,
                                           bool savePermanent) = 0;
    virtual ResultVoid resetProfinetDevice(const BusHardwareId& busHardwareId,
                                           const ProfinetDevice& profinetDevice) = 0;
    virtual ResultVoid blinkProfinetDevice(const BusHardwareId& busHardwareId,
                                           const ProfinetDevice& profinetDevice) = 0;
    virtual ResultVoid validateProfinetDeviceIp(const BusHardwareId& busHardwareId,
                                                const ProfinetDevice& profinetDevice) = 0;
};

} // namespace kvc
