#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/callback_sink.hpp"
#include "core/open_bus_hardware_reference.hpp"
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

    // Every bus hardware of the plug-ins, in plug-in order; loads the
    // plug-ins first if none is loaded yet. 1 with the text of an exception
    // raised while collecting.
    ResultBusHwIds listAvailableBusHardware() override;
    // Opens through the serving plug-in, or counts one more user when the bus
    // is open with equal options. 1 "BUS already open with different
    // options. ..." when the options differ; 1 "The plug-in management failed
    // to load all necessary classes." when no plug-in serves the protocol;
    // the plug-in's own error otherwise.
    ResultVoid openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                           const BusHardwareOptions& busHwOptions) override;
    // Disconnects and removes the bus's devices, then counts one user less;
    // the last close closes through the plug-in (its error is returned, the
    // bus is closed anyway). 1 "Given bus hardware id ... is not available."
    // when the bus is not open.
    ResultVoid closeBusHardware(const BusHardwareId& busHwId) override;
    // The plug-in's answer; 601 "Given bus hardware id ... is not available."
    // when the bus is not open.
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
    // True while at least one user has the bus open.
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

    // Teardown only, without the lock: closes every open bus through its
    // plug-in whatever its counter, and forgets them all.
    void forceCloseAllBusHardware();

private:
    // The helpers below take no lock; callers hold the accessor's lock.

    // Loads the plug-ins of the library's folder unless some are loaded; an
    // empty result is retried on the next call.
    void loadDllsIfNotLoaded();
    bool checkBusHardwareOpen(const BusHardwareId& busHwId) const;
    // Opens a bus nobody has open yet and records it with counter 1.
    ResultVoid openNewBusHardware(const BusHardwareId& busHwId, const BusHardwareOptions& busHwOptions);
    static std::string createArgumentErrorString(const BusHardwareOptions& current, const BusHardwareOptions& given);
    // One more user of an open bus when the options are equal; the error of
    // createArgumentErrorString otherwise.
    ResultVoid addUserOfOpenBusHardware(std::list<OpenBusHardwareReference>::iterator open,
                                        const BusHardwareOptions& busHwOptions);
    // The record of the bus (name ignored), or the end of the list. Never
    // kept across a plug-in call: a callback may close the bus meanwhile.
    std::list<OpenBusHardwareReference>::iterator findOpenBusHardware(const BusHardwareId& busHwId);
    std::list<OpenBusHardwareReference>::const_iterator findOpenBusHardware(const BusHardwareId& busHwId) const;
    // Disconnects and removes, through the public operations, every device of
    // the bus.
    void removeDevicesOfBus(const BusHardwareId& busHwId);
    // The handles of the devices whose bus is `busHwId`, in table order.
    std::vector<DeviceHandle> deviceHandlesOfBus(const BusHardwareId& busHwId) const;

    PluginManagement pluginManagement;
    bool pluginsLoaded = false;
    OdLibraryCore odLibrary;
    ProfinetDCPImpl profinetDcp;
    SamplerImplementation sampler;
    std::list<OpenBusHardwareReference> openBusHardware;
    mutable std::recursive_timed_mutex accessorMutex;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<kvlog::callback_sink_mt> callbackSink;
};

} // namespace kvc
