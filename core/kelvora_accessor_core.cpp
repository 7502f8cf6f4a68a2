#include "core/kelvora_accessor_core.hpp"

#include <algorithm>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "core/accessor_factory.hpp"
#include "core/logger.hpp"
#include "core/plugin_call.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"

namespace kvc {

namespace {

constexpr unsigned LOG_LEVEL_MAX = 6;

// Answer of the operations whose implementation is still to come.
template <typename R>
R notImplemented(const char* operation) {
    return R(KvcErrorCode::OperationNotSupported, std::string(operation) + " is not implemented yet.");
}

} // namespace

KelvoraAccessorCore::KelvoraAccessorCore()
    : odLibrary(*this), profinetDcp(2000, 1000), sampler(*this) {
    // Writing to a socket whose peer has gone must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A literal, not kvlog::KELVORA_CORE: this runs during the library's static
    // initialisation, before this unit's copy of that constant may exist.
    logger = kvlog::Logger::getLogger("kelvora_core");
}

KelvoraAccessorCore::~KelvoraAccessorCore() {
    forceCloseAllBusHardware();
}

// ---- logging ----

void KelvoraAccessorCore::setLoggingLevel(LogLevel logLevel) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->info("Setting logging level \"{}\" to Kelvora Core.", LogLevelConverter::toString(logLevel));
    const auto level = static_cast<unsigned>(logLevel);
    logger->set_level(static_cast<spdlog::level::level_enum>(level > LOG_LEVEL_MAX ? LOG_LEVEL_MAX : level));
    pluginManagement.setLoggingLevel(logLevel);
}

void KelvoraAccessorCore::setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    if (callbackSink) {
        unsetLoggingCallback();
    }
    if (logModule != LogModule::KelvoraCore) {
        pluginManagement.setLoggingCallback(callback, logModule);
        return;
    }
    auto distributor = kvlog::getCoreCallbackDistributor();
    if (callback != nullptr && distributor) {
        // A null callback counts as "no callback": nothing is attached.
        callbackSink = std::make_shared<kvlog::callback_sink_mt>(
            [callback](const std::string& payload, const std::string& formatted, const std::string& loggerName,
                       unsigned level, uint64_t timeSinceEpoch, size_t threadId) {
                callback->callback(payload, formatted, loggerName, level, timeSinceEpoch, threadId);
            });
        callbackSink->set_level(logger->level());
        callbackSink->set_pattern(kvlog::LOG_PATTERN);
        distributor->add_sink(callbackSink);
        logger->debug("Sink with log level \"{}\" has been attached to logger \"{}\"",
                      LogLevelConverter::toString(static_cast<LogLevel>(callbackSink->level())),
                      kvlog::KELVORA_CORE);
    }
    pluginManagement.unsetLoggingCallback();
}

void KelvoraAccessorCore::unsetLoggingCallback() {
    // Taken although the operation only touches the sink and the plug-ins: it
    // keeps attach and detach from interleaving between threads.
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    if (callbackSink) {
        if (auto distributor = kvlog::getCoreCallbackDistributor()) {
            distributor->remove_sink(callbackSink);
        }
        callbackSink.reset();
        logger->debug("Callback sink removed from logger \"{}\"", kvlog::KELVORA_CORE);
    }
    pluginManagement.unsetLoggingCallback();
}

// ---- services and operations that need nothing else ----

ResultVoid KelvoraAccessorCore::getProtocolSpecificAccessor(const BusHardwareId& busHwId) {
    (void)busHwId;
    return ResultVoid(KvcErrorCode::OperationNotSupported, "The requested operation is not supported.");
}

OdLibrary& KelvoraAccessorCore::getObjectDictionaryLibrary() {
    return odLibrary;
}

ProfinetDCP& KelvoraAccessorCore::getProfinetDCP() {
    return profinetDcp;
}

SamplerInterface& KelvoraAccessorCore::getSamplerInterface() {
    return sampler;
}

std::string KelvoraAccessorCore::getCurrentModuleDirectory() const {
    return loadedModuleDirectory();
}

// ---- bus hardware ----

namespace {

std::string notAvailableText(const BusHardwareId& busHwId) {
    return "Given bus hardware id " + busHwId.toString() + " is not available.";
}

// Keeps the network-adapter service's cached enumeration alive while the
// plug-ins list their bus hardware, so that every plug-in (and every adapter
// query a plug-in makes meanwhile) sees one scan of the adapters instead of
// each scanning again. Without the service the listing simply goes on.
class NetworkAdapterEnumerationHold {
public:
    explicit NetworkAdapterEnumerationHold(const std::shared_ptr<spdlog::logger>& logger) {
        try {
            IUnknown* service = nullptr;
            if (KV_FAILED(KvGetClassObject(service, IID_INetworkAdapters, logger))) {
                return;
            }
            adapters = static_cast<INetworkAdapters*>(service);
            adapters->put_UseCacheAllowed(-1);
            // Not checked: without an enumeration the plug-ins scan themselves.
            adapters->Enum(&enumeration, 0);
        } catch (const std::runtime_error& e) {
            logger->warn("Network adapter enumeration failed: {}", e.what());
        }
    }
    ~NetworkAdapterEnumerationHold() {
        if (adapters != nullptr) {
            adapters->Release();
        }
        if (enumeration != nullptr) {
            enumeration->Release();
        }
    }
    NetworkAdapterEnumerationHold(const NetworkAdapterEnumerationHold&) = delete;
    NetworkAdapterEnumerationHold& operator=(const NetworkAdapterEnumerationHold&) = delete;

private:
    INetworkAdapters* adapters = nullptr;
    IEnumNetworkAdapters* enumeration = nullptr;
};

} // namespace

void KelvoraAccessorCore::loadDllsIfNotLoaded() {
    logger->trace("loadDllsIfNotLoaded");
    if (pluginsLoaded) {
        return;
    }
    const std::string folder = getCurrentModuleDirectory();
    logger->debug("load so/dll from path: {}", folder);
    // Nothing found is not remembered: the next listing or opening looks again.
    if (pluginManagement.loadDllsFromFolder(folder) != 0) {
        pluginsLoaded = true;
    }
}

std::list<OpenBusHardwareReference>::iterator KelvoraAccessorCore::findOpenBusHardware(const BusHardwareId& busHwId) {
    return std::find_if(openBusHardware.begin(), openBusHardware.end(),
                        [&](const OpenBusHardwareReference& open) { return open.getBusHardwareId().equals(busHwId); });
}

std::list<OpenBusHardwareReference>::const_iterator
KelvoraAccessorCore::findOpenBusHardware(const BusHardwareId& busHwId) const {
    return std::find_if(openBusHardware.begin(), openBusHardware.end(),
                        [&](const OpenBusHardwareReference& open) { return open.getBusHardwareId().equals(busHwId); });
}

bool KelvoraAccessorCore::checkBusHardwareOpen(const BusHardwareId& busHwId) const {
    return findOpenBusHardware(busHwId) != openBusHardware.end();
}

std::string KelvoraAccessorCore::createArgumentErrorString(const BusHardwareOptions& current,
                                                           const BusHardwareOptions& given) {
    return "BUS already open with different options. Current options: " + current.toString() +
           ", given options: " + given.toString();
}

ResultVoid KelvoraAccessorCore::addUserOfOpenBusHardware(std::list<OpenBusHardwareReference>::iterator open,
                                                         const BusHardwareOptions& busHwOptions) {
    const BusHardwareOptions current(open->getBusHardwareOptions());
    if (!current.equals(busHwOptions)) {
        const std::string text = createArgumentErrorString(current, busHwOptions);
        logger->error("{}", text);
        return ResultVoid(KvcErrorCode::GeneralError, text);
    }
    ++*open;
    logger->trace("bus hardware {} now at count {}", open->getBusHardwareId().toString(), open->getCounter());
    return ResultVoid();
}

ResultBusHwIds KelvoraAccessorCore::listAvailableBusHardware() {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    try {
        loadDllsIfNotLoaded();
        const NetworkAdapterEnumerationHold adapters(logger);
        return ResultBusHwIds(pluginManagement.getBusHardwareIds());
    } catch (const std::exception& e) {
        logger->error("{}", e.what());
        return ResultBusHwIds(KvcErrorCode::GeneralError, e.what());
    } catch (...) {
        logger->error("Unknown exception from a plug-in");
        return ResultBusHwIds(KvcErrorCode::GeneralError, "Unknown exception from a plug-in");
    }
}

ResultVoid KelvoraAccessorCore::openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                                            const BusHardwareOptions& busHwOptions) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    // Loading and choosing a plug-in call plug-ins too.
    return callPlugin<ResultVoid>(*logger, [&] {
        loadDllsIfNotLoaded();
        const auto open = findOpenBusHardware(busHwId);
        if (open == openBusHardware.end()) {
            logger->trace("hardware not open -> opening");
            return openNewBusHardware(busHwId, busHwOptions);
        }
        return addUserOfOpenBusHardware(open, busHwOptions);
    });
}

ResultVoid KelvoraAccessorCore::openNewBusHardware(const BusHardwareId& busHwId,
                                                   const BusHardwareOptions& busHwOptions) {
    const auto plugin = pluginManagement.getPluginById(busHwId);
    if (!plugin) {
        logger->error("Plug-in management could not load all necessary classes; Hardware: {}, {}",
                      busHwId.toString(), busHwOptions.toString());
        return ResultVoid(KvcErrorCode::GeneralError, "The plug-in management failed to load all necessary classes.");
    }
    const auto& api = std::get<std::shared_ptr<IPluginApi>>(*plugin);
    const auto& meta = std::get<std::shared_ptr<IPluginMeta>>(*plugin);
    const auto& od = std::get<std::shared_ptr<IPluginOd>>(*plugin);
    ResultVoid opened = api->openBusHardwareWithProtocol(busHwId, busHwOptions);
    if (opened.hasError()) {
        return opened;
    }
    // A callback during the plug-in's open may have opened this bus itself;
    // one record per bus, so this open counts as one more user of it.
    const auto openMeanwhile = findOpenBusHardware(busHwId);
    if (openMeanwhile != openBusHardware.end()) {
        return addUserOfOpenBusHardware(openMeanwhile, busHwOptions);
    }
    OpenBusHardwareReference reference(busHwId, busHwOptions, api, meta, od);
    ++reference;
    openBusHardware.push_back(reference);
    return ResultVoid();
}

ResultVoid KelvoraAccessorCore::closeBusHardware(const BusHardwareId& busHwId) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    if (!checkBusHardwareOpen(busHwId)) {
        return ResultVoid(KvcErrorCode::GeneralError, notAvailableText(busHwId));
    }
    // Every close takes the bus's devices away, also when the bus stays open
    // for other users.
    removeDevicesOfBus(busHwId);

    // Looked up only now: removing the devices called the plug-in, and a
    // callback during those calls may have closed the bus.
    const auto open = findOpenBusHardware(busHwId);
    if (open == openBusHardware.end()) {
        return ResultVoid(KvcErrorCode::GeneralError, notAvailableText(busHwId));
    }
    --*open;
    logger->trace("bus hardware {} now at count {}", busHwId.toString(), open->getCounter());
    if (open->getCounter() != 0) {
        return ResultVoid();
    }

    logger->trace("closing bus hardware");
    // Out of the list before the plug-in is called: the bus is gone whatever
    // the plug-in answers, and a callback during its close finds the bus
    // closed instead of closing (and freeing) it a second time under us.
    std::list<OpenBusHardwareReference> closing;
    closing.splice(closing.end(), openBusHardware, open);
    const auto api = closing.front().getPluginApi();
    ResultVoid closed = callPlugin<ResultVoid>(*logger, [&] { return api->closeBusHardware(busHwId); });
    if (closed.hasError()) {
        logger->debug("Closing hardware {} failed: {}", busHwId.toString(), closed.getError());
    }
    return closed;
}

ResultVoid KelvoraAccessorCore::setBusState(const BusHardwareId& busHwId, const std::string& state) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    const auto open = findOpenBusHardware(busHwId);
    if (open == openBusHardware.end()) {
        return ResultVoid(KvcErrorCode::InvalidState, notAvailableText(busHwId));
    }
    const auto api = open->getPluginApi();
    return callPlugin<ResultVoid>(*logger, [&] { return api->setBusState(busHwId, state); });
}

bool KelvoraAccessorCore::isBusHardwareOpen(const BusHardwareId& busHwId) const {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    return checkBusHardwareOpen(busHwId);
}

void KelvoraAccessorCore::forceCloseAllBusHardware() {
    logger->debug("force close all bus hardware");
    // Taken out first, so a callback during a plug-in's close cannot change
    // the list being walked.
    std::list<OpenBusHardwareReference> closing;
    closing.splice(closing.end(), openBusHardware);
    for (const auto& open : closing) {
        const BusHardwareId busHwId = open.getBusHardwareId();
        // Runs in the destructor: nothing a plug-in throws may get out.
        callPlugin<ResultVoid>(*logger, [&] {
            const auto plugin = pluginManagement.getPluginById(busHwId);
            return plugin ? std::get<std::shared_ptr<IPluginApi>>(*plugin)->closeBusHardware(busHwId) : ResultVoid();
        });
    }
}

void KelvoraAccessorCore::removeDevicesOfBus(const BusHardwareId& busHwId) {
    // Handles, not table positions, are carried across the plug-in calls: a
    // device a callback removed meanwhile just answers 602 here.
    for (const DeviceHandle handle : deviceHandlesOfBus(busHwId)) {
        disconnectDevice(handle);
        removeDevice(handle);
    }
}

// ---- devices ----

std::vector<DeviceHandle> KelvoraAccessorCore::deviceHandlesOfBus(const BusHardwareId& busHwId) const {
    // SEAM: the device table is not built yet, so no bus has devices. Once it
    // exists this answers the handles of the occupied slots whose device's
    // bus hardware id equals `busHwId`, in table order.
    (void)busHwId;
    return {};
}

ResultDeviceHandle KelvoraAccessorCore::addDevice(const DeviceId&) {
    return notImplemented<ResultDeviceHandle>("addDevice");
}
ResultVoid KelvoraAccessorCore::removeDevice(const DeviceHandle) {
    return notImplemented<ResultVoid>("removeDevice");
}
ResultDeviceId KelvoraAccessorCore::getDeviceId(const DeviceHandle) {
    return notImplemented<ResultDeviceId>("getDeviceId");
}
ResultDeviceIds KelvoraAccessorCore::getDeviceIds() {
    return notImplemented<ResultDeviceIds>("getDeviceIds");
}
ResultVoid KelvoraAccessorCore::connectDevice(const DeviceHandle) {
    return notImplemented<ResultVoid>("connectDevice");
}
ResultVoid KelvoraAccessorCore::disconnectDevice(const DeviceHandle) {
    return notImplemented<ResultVoid>("disconnectDevice");
}
ResultVoid KelvoraAccessorCore::rebootDevice(const DeviceHandle) {
    return notImplemented<ResultVoid>("rebootDevice");
}
ResultInt KelvoraAccessorCore::getDeviceVendorId(const DeviceHandle) {
    return notImplemented<ResultInt>("getDeviceVendorId");
}
ResultInt KelvoraAccessorCore::getDeviceProductCode(const DeviceHandle) {
    return notImplemented<ResultInt>("getDeviceProductCode");
}
ResultString KelvoraAccessorCore::getDeviceName(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceName");
}
ResultString KelvoraAccessorCore::getDeviceHardwareVersion(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceHardwareVersion");
}
ResultString KelvoraAccessorCore::getDeviceFirmwareBuildId(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceFirmwareBuildId");
}
ResultString KelvoraAccessorCore::getDeviceBootloaderBuildId(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceBootloaderBuildId");
}
ResultString KelvoraAccessorCore::getDeviceSerialNumber(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceSerialNumber");
}
ResultArrayByte KelvoraAccessorCore::getDeviceUid(const DeviceHandle) {
    return notImplemented<ResultArrayByte>("getDeviceUid");
}
ResultInt KelvoraAccessorCore::getDeviceBootloaderVersion(const DeviceHandle) {
    return notImplemented<ResultInt>("getDeviceBootloaderVersion");
}
ResultInt KelvoraAccessorCore::getDeviceHardwareGroup(const DeviceHandle) {
    return notImplemented<ResultInt>("getDeviceHardwareGroup");
}
ResultConnectionState KelvoraAccessorCore::getConnectionState(const DeviceHandle) {
    return notImplemented<ResultConnectionState>("getConnectionState");
}
ResultConnectionState KelvoraAccessorCore::checkConnectionState(const DeviceHandle) {
    return notImplemented<ResultConnectionState>("checkConnectionState");
}
ResultString KelvoraAccessorCore::getDeviceState(const DeviceHandle) {
    return notImplemented<ResultString>("getDeviceState");
}
ResultVoid KelvoraAccessorCore::setDeviceState(const DeviceHandle, const std::string&) {
    return notImplemented<ResultVoid>("setDeviceState");
}
ResultDeviceIds KelvoraAccessorCore::scanDevices(const BusHardwareId&, KvcScanBusCallback*) {
    return notImplemented<ResultDeviceIds>("scanDevices");
}

// ---- object access and dictionaries ----

ResultInt KelvoraAccessorCore::readNumber(const DeviceHandle, const OdIndex) {
    return notImplemented<ResultInt>("readNumber");
}
ResultString KelvoraAccessorCore::readString(const DeviceHandle, const OdIndex) {
    return notImplemented<ResultString>("readString");
}
ResultArrayByte KelvoraAccessorCore::readBytes(const DeviceHandle, const OdIndex) {
    return notImplemented<ResultArrayByte>("readBytes");
}
ResultVoid KelvoraAccessorCore::writeNumber(const DeviceHandle, int64_t, const OdIndex, unsigned int) {
    return notImplemented<ResultVoid>("writeNumber");
}
ResultVoid KelvoraAccessorCore::writeBytes(const DeviceHandle, const std::vector<uint8_t>&, const OdIndex) {
    return notImplemented<ResultVoid>("writeBytes");
}
ResultArrayInt KelvoraAccessorCore::readNumberArray(const DeviceHandle, const uint16_t) {
    return notImplemented<ResultArrayInt>("readNumberArray");
}
ResultObjectDictionary KelvoraAccessorCore::assignObjectDictionary(const DeviceHandle, const ObjectDictionary&) {
    return notImplemented<ResultObjectDictionary>("assignObjectDictionary");
}
ResultObjectDictionary KelvoraAccessorCore::autoAssignObjectDictionary(const DeviceHandle, const std::string&) {
    return notImplemented<ResultObjectDictionary>("autoAssignObjectDictionary");
}
ResultObjectDictionary KelvoraAccessorCore::getAssignedObjectDictionary(const DeviceHandle) {
    return notImplemented<ResultObjectDictionary>("getAssignedObjectDictionary");
}

// ---- uploads and bootloader ----

ResultVoid KelvoraAccessorCore::uploadFirmwareFromFile(const DeviceHandle, const std::string&,
                                                       KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadFirmwareFromFile");
}
ResultVoid KelvoraAccessorCore::uploadFirmware(const DeviceHandle, const std::vector<uint8_t>&,
                                               KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadFirmware");
}
ResultVoid KelvoraAccessorCore::uploadBootloaderFromFile(const DeviceHandle, const std::string&,
                                                         KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadBootloaderFromFile");
}
ResultVoid KelvoraAccessorCore::uploadBootloader(const DeviceHandle, const std::vector<uint8_t>&,
                                                 KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadBootloader");
}
ResultVoid KelvoraAccessorCore::uploadBootloaderFirmwareFromFile(const DeviceHandle, const std::string&,
                                                                 const std::string&, KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadBootloaderFirmwareFromFile");
}
ResultVoid KelvoraAccessorCore::uploadBootloaderFirmware(const DeviceHandle, const std::vector<uint8_t>&,
                                                         const std::vector<uint8_t>&, KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadBootloaderFirmware");
}
ResultVoid KelvoraAccessorCore::uploadOvrixFromFile(const DeviceHandle, const std::string&,
                                                    KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadOvrixFromFile");
}
ResultVoid KelvoraAccessorCore::uploadOvrix(const DeviceHandle, const std::vector<uint8_t>&,
                                            KvcDataTransferCallback*) {
    return notImplemented<ResultVoid>("uploadOvrix");
}
ResultVoid KelvoraAccessorCore::activateBootloader(const DeviceHandle) {
    return notImplemented<ResultVoid>("activateBootloader");
}
ResultVoid KelvoraAccessorCore::sendBootloaderCmdWithoutResponse(const DeviceHandle, const std::vector<uint8_t>&,
                                                                 unsigned int, bool) {
    return notImplemented<ResultVoid>("sendBootloaderCmdWithoutResponse");
}
ResultArrayByte KelvoraAccessorCore::sendBootloaderCmd(const DeviceHandle, const std::vector<uint8_t>&,
                                                       unsigned int) {
    return notImplemented<ResultArrayByte>("sendBootloaderCmd");
}

// ---- sampler ----

ResultVoid KelvoraAccessorCore::SamplerImplementation::configure(const DeviceHandle, const SamplerConfiguration&) {
    return notImplemented<ResultVoid>("SamplerInterface::configure");
}
ResultVoid KelvoraAccessorCore::SamplerImplementation::start(const DeviceHandle, SamplerNotify*, int64_t) {
    return notImplemented<ResultVoid>("SamplerInterface::start");
}
ResultSampleDataArray KelvoraAccessorCore::SamplerImplementation::getData(const DeviceHandle) {
    return notImplemented<ResultSampleDataArray>("SamplerInterface::getData");
}
ResultVoid KelvoraAccessorCore::SamplerImplementation::stop(const DeviceHandle) {
    return notImplemented<ResultVoid>("SamplerInterface::stop");
}
ResultSamplerState KelvoraAccessorCore::SamplerImplementation::getState(const DeviceHandle) {
    return notImplemented<ResultSamplerState>("SamplerInterface::getState");
}
ResultVoid KelvoraAccessorCore::SamplerImplementation::getLastError(const DeviceHandle) {
    return notImplemented<ResultVoid>("SamplerInterface::getLastError");
}

} // namespace kvc
