#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/logger.h>

#include "core/callback_sink.hpp"
#include "core/free_slots.hpp"
#include "core/open_bus_hardware_reference.hpp"
#include "core/plugin_management.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "net/profinet_dcp_impl.hpp"
#include "od/object_dictionary_core.hpp"
#include "od/od_library_core.hpp"

namespace kvc {

// The one accessor of the process. It owns the plug-ins, the open bus
// hardware, the devices and the services handed out by its getters, and
// serialises public operations with one recursive lock.
class KelvoraAccessorCore : public KelvoraAccessorEx {
public:
    struct DeviceDescriptor;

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

        // The descriptor of the connected device `deviceHandle`, with the
        // sampler's own texts: 602 "The handle of the device is invalid.",
        // 601 "The device is not connected.". Caller holds the lock.
        ResultVoid getConnectedDeviceDescriptorLocked(DeviceDescriptor*& descriptor,
                                                      const DeviceHandle deviceHandle);

    private:
        // Runs `call` on the sampler of the plug-in serving the device, under
        // the accessor's lock.
        template <typename R, typename Call>
        R forward(const DeviceHandle deviceHandle, Call&& call);

        KelvoraAccessorCore& accessor;
    };

    // One device of the table.
    struct DeviceDescriptor {
        DeviceDescriptor(const DeviceId& device, OpenBusHardwareReference& busReference,
                         std::unique_ptr<ObjectDictionaryCore> dictionary, DeviceHandle pluginHandle)
            : device(device), busReference(&busReference), dictionary(std::move(dictionary)),
              pluginHandle(pluginHandle) {}

        DeviceId device;
        // The open bus serving the device; an element of openBusHardware.
        OpenBusHardwareReference* busReference = nullptr;
        // Always bound to the device's handle and this accessor. Shared with
        // a look-up of it that is learning entries from the device, which
        // keeps it until it has returned should the device lose it meanwhile.
        std::shared_ptr<ObjectDictionaryCore> dictionary;
        // The plug-in's own handle of the device, passed on every plug-in call.
        DeviceHandle pluginHandle;
        bool connected = false;
    };

    // One slot: a device, or free. `handle` is the slot's device's handle, or
    // for a free slot the handle its next device gets.
    struct DeviceEntry {
        std::optional<DeviceDescriptor> descriptor;
        uint32_t handle = 0;
    };

    // A validation's answer: the descriptor (valid only while the lock is
    // held), or null with the error.
    class ResultDescriptor : public Result {
    public:
        explicit ResultDescriptor(DeviceDescriptor& descriptor) : descriptor(&descriptor) {}
        ResultDescriptor(KvcErrorCode code, const std::string& errorText) : Result(code, errorText) {}
        DeviceDescriptor* descriptor = nullptr;
    };

    // Most slots the table ever has; handles carry the index in 16 bits.
    static constexpr size_t MAX_DEVICES = 16384;

    KelvoraAccessorCore();
    ~KelvoraAccessorCore() override;
    KelvoraAccessorCore(const KelvoraAccessorCore&) = delete;
    KelvoraAccessorCore& operator=(const KelvoraAccessorCore&) = delete;

    void setLoggingLevel(LogLevel logLevel) override;
    void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule) override;
    // The same, for a core callback that can be called only while `keeper`
    // lives (the Java binding's keeps its Java object): the callback sink
    // holds it and lets it go with the sink, once the sink is off the logger
    // and the last call under way on any thread has returned. Where the
    // removal did not wait for those calls, that is all that keeps them safe.
    void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule,
                            std::shared_ptr<const void> keeper);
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
    // when the bus is not open. A plug-in's exception while the devices are
    // taken away does not stop the close: once it is done, the exception is
    // the answer (1 with its text, 606 "Not enough memory.").
    ResultVoid closeBusHardware(const BusHardwareId& busHwId) override;
    // The plug-in's answer; 601 "Given bus hardware id ... is not available."
    // when the bus is not open.
    ResultVoid setBusState(const BusHardwareId& busHwId, const std::string& state) override;

    // Device operations taking a handle answer 602 "Invalid device handle"
    // for a handle naming no device; those that talk to the device answer 601
    // "Device ... is not connected" for a device not connected. Otherwise the
    // plug-in's answer, unchanged.

    // The new device's handle. 601 "Device already exists" for an equal id,
    // 1 "Too much devices." when all slots are taken, 602 "Bus hardware id
    // not found." when its bus is not open, the plug-in's error otherwise;
    // every error with handle 0.
    ResultDeviceHandle addDevice(const DeviceId& deviceId) override;
    // Disconnects (when connected) and removes through the plug-in, and
    // forgets the device whatever the plug-in answers. 602 for a bad handle.
    ResultVoid removeDevice(const DeviceHandle deviceHandle) override;
    // Asks the plug-in, not the stored id.
    ResultDeviceId getDeviceId(const DeviceHandle deviceHandle) override;
    // The stored ids, in slot order; never fails.
    ResultDeviceIds getDeviceIds() override;
    // 1 "Device ... already connected" when it is.
    ResultVoid connectDevice(const DeviceHandle deviceHandle) override;
    // 1 "Device ... already disconnected" when not connected; the device
    // counts as disconnected whatever the plug-in answers.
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
    // The devices the plug-in found; none is added. 1 "Bus hardware with id
    // ... is not open." when it is not; 1 with the text of an exception out of
    // the scan (also one thrown by the callback).
    ResultDeviceIds scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) override;

    ResultVoid getProtocolSpecificAccessor(const BusHardwareId& busHwId) override;
    // True while at least one user has the bus open.
    bool isBusHardwareOpen(const BusHardwareId& busHwId) const override;

    ResultInt readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    ResultString readString(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    ResultArrayByte readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) override;
    // 602 "Invalid value" when the value fits the bit length neither signed
    // nor unsigned, 602 "Invalid bit length" for lengths other than 8, 16, 32.
    ResultVoid writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                           unsigned int bitLength) override;
    ResultVoid writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                          const OdIndex odIndex) override;
    ResultArrayInt readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) override;

    // Uploads from a file call the callback once themselves (0, and 1 for a
    // bootloader file) before reading: its error is returned as it is. 605
    // "Error while opening file ..." for a file that cannot be opened or is
    // not a regular file; 605 "Error ... while reading [firmware ]file ..."
    // when the callback throws or reading fails or falls short.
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
    // The device's dictionary becomes a copy of the given one bound to the
    // device; 1 with the exception's text when it cannot be copied (the
    // device keeps its dictionary).
    ResultObjectDictionary assignObjectDictionary(const DeviceHandle deviceHandle,
                                                  const ObjectDictionary& objectDictionary) override;
    // Assigns the library's dictionary matching the device's name and
    // firmware build id, searched in the folder (the library's own when
    // empty). 605 "Device name not available." / "Device firmware build ID
    // not available."; the library's error when none matches; 604 "No files
    // found." when no folder is given and the library's own is unknown.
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

    // The lock every locked operation holds. The Java binding holds it
    // across an operation that hands out a device's dictionary until it has
    // taken its share of that dictionary: released in between, another
    // thread could let the dictionary go and free it first.
    std::recursive_timed_mutex& operationLock() const { return accessorMutex; }

    // The folder of the library file itself (absolute), where plug-ins and
    // the default dictionaries are looked for; empty when it is unknown.
    std::string getCurrentModuleDirectory() const;

    // The folder automatic assignment searches: the one given, else the
    // library's own; none when neither is known (only the dictionaries
    // already loaded are then looked at, and none fitting is 604 "No files
    // found.").
    static std::optional<std::string> dictionarySearchFolder(const std::string& given, const std::string& ownFolder);

    // Teardown only, without the lock: closes every open bus through its
    // plug-in whatever its counter, and forgets them all.
    void forceCloseAllBusHardware();
    // Teardown: disconnects and removes every device through the public
    // operations; a plug-in's exception is logged and the teardown goes on.
    void forceCloseAllDevices();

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
    // 602 "Invalid device handle" (logged) unless the handle names a device.
    ResultDescriptor validateDeviceHandle(const DeviceHandle deviceHandle);
    // As validateDeviceHandle, and 601 "Device ... is not connected".
    ResultDescriptor validateConnectedDeviceHandle(const DeviceHandle deviceHandle);
    // A loaded dictionary fitting the device, or 604 "No files found.".
    ResultObjectDictionary findLoadedDictionaryOnly(const std::string& deviceName, const std::string& firmwareBuildId);
    // Replaces the device's dictionary by a bound copy of `objectDictionary`;
    // 1 with the exception's text when that fails.
    ResultObjectDictionary attachObjectDictionaryLocked(DeviceDescriptor& descriptor,
                                                        const ObjectDictionary& objectDictionary);
    // The descriptor of the device the handle names, or null.
    DeviceDescriptor* deviceOf(const DeviceHandle deviceHandle) {
        const uint32_t handle = DeviceHandleAccess::value(deviceHandle);
        const size_t index = handle & 0xFFFF;
        if (index < devices.size() && devices[index].handle == handle && devices[index].descriptor) {
            return &*devices[index].descriptor;
        }
        return nullptr;
    }
    // The slot the next added device gets: the lowest free one, or the next
    // new one; none when the table is full.
    std::optional<size_t> freeSlot() const;
    // The occupied slot whose id equals `deviceId`, if any.
    std::optional<size_t> slotOf(const DeviceId& deviceId) const;
    // Fills slot `index` (existing or the next new one) with a device whose
    // dictionary is already built; on an exception the slot stays free.
    void occupySlot(size_t index, const DeviceId& deviceId, OpenBusHardwareReference& bus,
                    std::unique_ptr<ObjectDictionaryCore> dictionary, DeviceHandle pluginHandle);
    // Takes the device out of slot `index` and returns its dictionary, which
    // the caller drops once it no longer needs it.
    std::shared_ptr<ObjectDictionaryCore> vacateSlot(size_t index);

    // Validates the handle (connected or not, as asked) and runs `call` with
    // the descriptor; a validation error becomes R with its text and codes.
    // `call` must take from the descriptor what it needs before it calls a
    // plug-in: a callback may remove the device during the call.
    template <typename R, typename Call>
    R withDevice(const DeviceHandle deviceHandle, bool mustBeConnected, Call&& call) {
        std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
        DeviceDescriptor* device = deviceOf(deviceHandle);
        if (device == nullptr || (mustBeConnected && !device->connected)) {
            // The validation again, for its error and its log line.
            const ResultDescriptor invalid =
                mustBeConnected ? validateConnectedDeviceHandle(deviceHandle) : validateDeviceHandle(deviceHandle);
            return R(static_cast<const Result&>(invalid));
        }
        return call(*device);
    }

    // Disconnects and removes, through the public operations, every device of
    // the bus, also past a plug-in's exception; the first such exception as
    // an error result (callPlugin's).
    ResultVoid removeDevicesOfBus(const BusHardwareId& busHwId);
    // The handles of the devices whose bus is `busHwId`, in table order.
    std::vector<DeviceHandle> deviceHandlesOfBus(const BusHardwareId& busHwId) const;

    PluginManagement pluginManagement;
    bool pluginsLoaded = false;
    OdLibraryCore odLibrary;
    ProfinetDCPImpl profinetDcp;
    SamplerImplementation sampler;
    std::list<OpenBusHardwareReference> openBusHardware;
    mutable std::recursive_timed_mutex accessorMutex;
    std::vector<DeviceEntry> devices;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<kvlog::callback_sink_mt> callbackSink;
    // Takes the core callback sink off the logger and the plug-ins'
    // callbacks away, under the accessor's lock; returns the sink, whose
    // running deliveries the caller waits for once the lock is released.
    std::shared_ptr<kvlog::callback_sink_mt> detachLoggingCallbacks();
    // Waits for the sink's calls on other threads, unless this thread still
    // holds the accessor's lock, which they may be waiting for.
    void waitForDeliveries(const std::shared_ptr<kvlog::callback_sink_mt>& sink);
    void attachCoreLoggingCallback(KvcLoggingCallback* callback, std::shared_ptr<const void> keeper);
    // What keeps adding, removing and the duplicate check constant in time
    // however full the table is: the free slots among its entries, and the
    // occupied slots by a hash of their device's id (equal ids, by
    // DeviceId::equals, hash alike).
    FreeSlots<MAX_DEVICES> freeSlots;
    std::unordered_multimap<size_t, uint32_t> slotsById;
};

} // namespace kvc
