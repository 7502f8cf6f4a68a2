#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/log_types.hpp"
#include "kelvora/core/object_dictionary.hpp"
#include "kelvora/core/od_index.hpp"
#include "kelvora/core/od_library.hpp"
#include "kelvora/core/profinet_dcp.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_interface.hpp"

namespace kvc {

// The one object through which an application does everything. Every
// operation runs on the caller's thread; all but the getters of owned
// services, getProtocolSpecificAccessor and unsetLoggingCallback hold the
// accessor's recursive lock for their whole run. The slot order is relied on
// by code that calls through the table (dictionaries, the Java binding).
class KV_API KelvoraAccessor {
public:
    virtual ~KelvoraAccessor() = default;

    // Logging: level of the core logger and every plug-in; at most one
    // logging callback (core sink or plug-ins) is in force at a time.
    virtual void setLoggingLevel(LogLevel logLevel) = 0;
    virtual void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule) = 0;
    virtual void unsetLoggingCallback() = 0;

    // Bus hardware of every loaded plug-in; plug-ins are loaded on first use.
    virtual ResultBusHwIds listAvailableBusHardware() = 0;
    // Opening again with equal options only counts; different options: 1
    // with a text naming both option sets.
    virtual ResultVoid openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                                   const BusHardwareOptions& busHwOptions) = 0;
    // Disconnects and removes the bus's devices; 1 "Given bus hardware id ...
    // is not available." when not open.
    virtual ResultVoid closeBusHardware(const BusHardwareId& busHwId) = 0;
    // 601 "Given bus hardware id ... is not available." when not open.
    virtual ResultVoid setBusState(const BusHardwareId& busHwId, const std::string& state) = 0;

    // Devices: 602 "Invalid device handle" for a bad handle, 601 when an
    // operation needs a connected device and it is not.
    virtual ResultDeviceHandle addDevice(const DeviceId& deviceId) = 0;
    virtual ResultVoid removeDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultDeviceId getDeviceId(const DeviceHandle deviceHandle) = 0;
    virtual ResultDeviceIds getDeviceIds() = 0;
    virtual ResultVoid connectDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid disconnectDevice(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid rebootDevice(const DeviceHandle deviceHandle) = 0;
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
    virtual ResultConnectionState getConnectionState(const DeviceHandle deviceHandle) = 0;
    virtual ResultConnectionState checkConnectionState(const DeviceHandle deviceHandle) = 0;
    virtual ResultString getDeviceState(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid setDeviceState(const DeviceHandle deviceHandle, const std::string& state) = 0;
    virtual ResultDeviceIds scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) = 0;

    // Always 600 "The requested operation is not supported.".
    virtual ResultVoid getProtocolSpecificAccessor(const BusHardwareId& busHwId) = 0;
    virtual bool isBusHardwareOpen(const BusHardwareId& busHwId) const = 0;

    // Object access on a connected device.
    virtual ResultInt readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    virtual ResultString readString(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    virtual ResultArrayByte readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    virtual ResultVoid writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                                   unsigned int bitLength) = 0;
    virtual ResultVoid writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                  const OdIndex odIndex) = 0;
    virtual ResultArrayInt readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) = 0;

    // Uploads; a file that cannot be read ends the upload with 605.
    virtual ResultVoid uploadFirmwareFromFile(const DeviceHandle deviceHandle, const std::string& firmwarePath,
                                              KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& fwData,
                                      KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloaderFromFile(const DeviceHandle deviceHandle, const std::string& bootloaderPath,
                                                KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloader(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                        KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloaderFirmwareFromFile(const DeviceHandle deviceHandle,
                                                        const std::string& bootloaderPath,
                                                        const std::string& firmwarePath,
                                                        KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloaderFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                                const std::vector<uint8_t>& fwData,
                                                KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadOvrixFromFile(const DeviceHandle deviceHandle, const std::string& ovrixPath,
                                           KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadOvrix(const DeviceHandle deviceHandle, const std::vector<uint8_t>& ovrixData,
                                   KvcDataTransferCallback* callback) = 0;

    // Owned services: the same object on every call, never freed by callers.
    virtual OdLibrary& getObjectDictionaryLibrary() = 0;
    virtual ResultObjectDictionary assignObjectDictionary(const DeviceHandle deviceHandle,
                                                          const ObjectDictionary& objectDictionary) = 0;
    virtual ResultObjectDictionary autoAssignObjectDictionary(const DeviceHandle deviceHandle,
                                                              const std::string& dictionariesLocationPath) = 0;
    virtual ResultObjectDictionary getAssignedObjectDictionary(const DeviceHandle deviceHandle) = 0;
    virtual ProfinetDCP& getProfinetDCP() = 0;
    virtual SamplerInterface& getSamplerInterface() = 0;
};

class KV_API KelvoraAccessorEx : public KelvoraAccessor {
public:
    virtual ResultVoid activateBootloader(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid sendBootloaderCmdWithoutResponse(const DeviceHandle deviceHandle,
                                                        const std::vector<uint8_t>& data, unsigned int timeout,
                                                        bool expectReboot) = 0;
    virtual ResultArrayByte sendBootloaderCmd(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                              unsigned int timeout) = 0;
};

} // namespace kvc

// Hands out the one process-wide accessor; null only before the library's
// static initialisation has run.
extern "C" KV_EXPORT kvc::KelvoraAccessor* getKelvoraAccessor();

inline kvc::KelvoraAccessorEx* getKelvoraAccessorEx() {
    return dynamic_cast<kvc::KelvoraAccessorEx*>(getKelvoraAccessor());
}
