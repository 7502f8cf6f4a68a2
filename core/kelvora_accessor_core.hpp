#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/callback_sink.hpp"
#include "core/plugin_management.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "net/profinet_dcp_impl.hpp"
#include "od/od_library_core.hpp"

namespace kvc {

// The one accessor of the process. It owns the plug-ins, the open bus
// hardware, the devices and the services handed out by its getters, and
// serialises public operations with one recursive lock.
class KelvoraAccessorCore : public KelvoraAccessorEx {
public:
    // Forwards every sampler call to the sampler of the plug-in serving the
    // device.
    class SamplerImplementation : public SamplerInterface {
    public:
        explicit SamplerImplementation(KelvoraAccessorCore& accessor) : accessor(accessor) {}
        ResultVoid configure(const DeviceHandle deviceHandle, const SamplerConfiguration& samplerConfiguration) override;
        ResultVoid start(const DeviceHandle deviceHandle, SamplerNotify* samplerNotify,
                         int64_t applicationData) override;
        ResultSampleDataArray getData(const DeviceHandle deviceHandle) override;
        ResultVoid stop(const DeviceHandle deviceHandle) override;
        ResultSamplerState getState(const DeviceHandle deviceHandle) override;
        ResultVoid getLastError(const DeviceHandle deviceHandle) override;

    private:
        KelvoraAccessorCore& accessor;
    };

    KelvoraAccessorCore();
    ~KelvoraAccessorCore() override;
    KelvoraAccessorCore(const KelvoraAccessorCore&) = delete;
    KelvoraAccessorCore& operator=(const KelvoraAccessorCore&) = delete;

    void setLoggingLevel(LogLevel logLevel) override;
    void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule) override;
    void unsetLoggingCallback() override;

    ResultBusHwIds listAvailableBusHardware() override;
    ResultVoid openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                           const BusHardwareOptions& busHwOptions) override;
    ResultVoid closeBusHardware(const BusHardwareId& busHwId) override;
    ResultVoid setBusState(const BusHardwareId& busHwId, const std::string& state) override;

    ResultDeviceHandle addDevice(const DeviceId& deviceId) override;
    ResultVoid removeDevice(const DeviceHandle deviceHandle) override;
    ResultDeviceId getDeviceId(const DeviceHandle deviceHandle) override;
    ResultDeviceIds getDeviceIds() override;
    ResultVoid connectDevice(const DeviceHandle deviceHandle) override;
    ResultVoid disconnectDevice(const DeviceHandle deviceHandle) override;
    ResultVoid rebootDevice(const DeviceHandle deviceHandle) override;
    ResultInt getDeviceVendorId(const DeviceHandle deviceHandle) override;
    ResultInt getDeviceProductCode(const DeviceHandle deviceHandle) override;
    ResultString getDeviceName(const DeviceHandle deviceHandle) override;
    ResultString getDeviceHardwareVersion(const DeviceHandle deviceHandle) override;
    ResultString getDeviceFirmwareBuildId(const DeviceHandle deviceHandle) override;
    ResultString getDeviceBootloaderBuildId(const DeviceHandle deviceHandle) override;
    ResultString getDeviceSerialNumber(const DeviceHandle deviceHandle) override;
    ResultArrayByte getDeviceUid(const DeviceHandle deviceHandle) override;
    ResultInt getDeviceBootloaderVersion(const DeviceHandle deviceHandle) override;
    ResultInt getDeviceHardwareGroup(const DeviceHandle deviceHandle) override;
    ResultConnectionState getConnectionState(const DeviceHandle deviceHandle) override;
    ResultConnectionState checkConnectionState(const DeviceHandle deviceHandle) override;
    ResultString getDeviceState(const DeviceHandle deviceHandle) override;
    ResultVoid setDeviceState(const DeviceHandle deviceHandle, const std::string& state) override;
    ResultDeviceIds scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) override;

    ResultVoid getProtocolSpecificAccessor(const BusHardwareId& busHwId) override;
    bool isBusHardwareOpen(const BusHardwareId& busHwId) const override;

    ResultInt readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    ResultString readString(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    ResultArrayByte readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    ResultVoid writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                           unsigned int bitLength) override;
    ResultVoid writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                          const OdIndex odIndex) override;
    ResultArrayInt readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) override;

    ResultVoid uploadFirmwareFromFile(const DeviceHandle deviceHandle, const std::string& firmwarePath,
                                      KvcDataTransferCallback* callback) override;
    ResultVoid uploadFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& fwData,
                              KvcDataTransferCallback* callback) override;
    ResultVoid uploadBootloaderFromFile(const DeviceHandle deviceHandle, const std::string& bootloaderPath,
                                        KvcDataTransferCallback* callback) override;
    ResultVoid uploadBootloader(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                KvcDataTransferCallback* callback) override;
    ResultVoid uploadBootloaderFirmwareFromFile(const DeviceHandle deviceHandle, const std::string& bootloaderPath,
                                                const std::string& firmwarePath,
                                                KvcDataTransferCallback* callback) override;
    ResultVoid uploadBootloaderFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                        const std::vector<uint8_t>& fwData,
                                        KvcDataTransferCallback* callback) override;
    ResultVoid uploadOvrixFromFile(const DeviceHandle deviceHandle, const std::string& ovrixPath,
                                   KvcDataTransferCallback* callback) override;
    ResultVoid uploadOvrix(const DeviceHandle deviceHandle, const std::vector<uint8_t>& ovrixData,
                           KvcDataTransferCallback* callback) override;

    OdLibrary& getObjectDictionaryLibrary() override;
    ResultObjectDictionary assignObjectDictionary(const DeviceHandle deviceHandle,
                                                  const ObjectDictionary& objectDictionary) override;
    ResultObjectDictionary autoAssignObjectDictionary(const DeviceHandle deviceHandle,
                                                      const std::string& dictionariesLocationPath) override;
    ResultObjectDictionary getAssignedObjectDictionary(const DeviceHandle deviceHandle) override;
    ProfinetDCP& getProfinetDCP() override;
    SamplerInterface& getSamplerInterface() override;

    ResultVoid activateBootloader(const DeviceHandle deviceHandle) override;
    ResultVoid sendBootloaderCmdWithoutResponse(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                                unsigned int timeout, bool expectReboot) override;
    ResultArrayByte sendBootloaderCmd(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                      unsigned int timeout) override;

    // The folder of the library file itself (absolute), where plug-ins and
    // the default dictionaries are looked for; empty when it is unknown.
    std::string getCurrentModuleDirectory() const;

private:
    PluginManagement pluginManagement;
    bool pluginsLoaded = false;
    OdLibraryCore odLibrary;
    ProfinetDCPImpl profinetDcp;
    SamplerImplementation sampler;
    mutable std::recursive_timed_mutex accessorMutex;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<kvlog::callback_sink_mt> callbackSink;
};

} // namespace kvc
