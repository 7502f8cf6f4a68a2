#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_interface.hpp"

namespace kvc {

// Bus and device work of a protocol plug-in. Every DeviceHandle here is the
// plug-in's own, as its addDevice returned it, never the accessor's. Errors
// come back as results; the library passes them on unchanged. No destructor
// slot: the object is a static of the plug-in.
class IPluginApi {
public:
    virtual ResultBusHwIds listAvailableBusHardware() = 0;
    virtual ResultVoid openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                                   const BusHardwareOptions& busHwOptions) = 0;
    virtual ResultVoid closeBusHardware(const BusHardwareId& busHwId) = 0;
    virtual ResultVoid setBusState(const BusHardwareId& busHwId, const std::string& state) = 0;
    virtual ResultDeviceHandle addDevice(const DeviceId& deviceId) = 0;
    virtual ResultVoid removeDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultDeviceId getDeviceId(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid connectDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid disconnectDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid rebootDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultConnectionState getConnectionState(const DeviceHandle deviceHandle) = 0;
    virtual ResultConnectionState checkConnectionState(const DeviceHandle deviceHandle) = 0;
    virtual ResultInt getDeviceVendorId(const DeviceHandle deviceHandle) = 0;
    virtual ResultInt getDeviceProductCode(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceName(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceHardwareVersion(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceFirmwareBuildId(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceBootloaderBuildId(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceSerialNumber(const DeviceHandle deviceHandle) = 0;
    virtual ResultArrayByte getDeviceUid(const DeviceHandle deviceHandle) = 0;
    virtual ResultInt getDeviceBootloaderVersion(const DeviceHandle deviceHandle) = 0;
    virtual ResultInt getDeviceHardwareGroup(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceState(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid setDeviceState(const DeviceHandle deviceHandle, const std::string& state) = 0;
    // Progress goes to the callback on the calling thread, while the
    // accessor's lock is held; the callback may be null.
    virtual ResultDeviceIds scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) = 0;
    // Hands out the plug-in's sampler; accessorLock is the accessor's own
    // lock, for a sampler that runs a thread of its own.
    virtual ResultVoid getSamplerInterface(SamplerInterface*& samplerInterface,
                                           std::recursive_timed_mutex& accessorLock) = 0;
    virtual ResultVoid activateBootloader(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid sendBootloaderCmdWithoutResponse(const DeviceHandle deviceHandle,
                                                        const std::vector<uint8_t>& data, unsigned timeout,
                                                        bool expectReboot) = 0;
    virtual ResultArrayByte sendBootloaderCmd(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                              unsigned timeout) = 0;

protected:
    IPluginApi() = default;
    IPluginApi(const IPluginApi&) = default;
    IPluginApi& operator=(const IPluginApi&) = default;
    ~IPluginApi() = default;
};

static_assert(sizeof(IPluginApi) == sizeof(void*), "a table pointer and nothing else");

} // namespace kvc
