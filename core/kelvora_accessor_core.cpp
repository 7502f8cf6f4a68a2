#include "core/kelvora_accessor_core.hpp"

#include <algorithm>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "core/accessor_factory.hpp"
#include "core/kept_logging_callback.hpp"
#include "core/lock_holder.hpp"
#include "core/logger.hpp"
#include "core/path_text.hpp"
#include "core/plugin_call.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "platform/broken_pipe.hpp"

namespace kvc {

namespace {

constexpr unsigned LOG_LEVEL_MAX = 6;

} // namespace

KelvoraAccessorCore::KelvoraAccessorCore()
    : odLibrary(*this), profinetDcp(2000, 1000), sampler(*this) {
    // Writing to a socket whose peer has gone must fail, not end the process.
    platform::any::ignoreBrokenPipe();
    // Descriptors are handed out by address: the table must never move.
    devices.reserve(MAX_DEVICES);
    // A literal, not kvlog::KELVORA_CORE: this runs during the library's static
    // initialisation, before this unit's copy of that constant may exist.
    logger = kvlog::Logger::getLogger("kelvora_core");
}

KelvoraAccessorCore::~KelvoraAccessorCore() {
    forceCloseAllDevices();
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
    setLoggingCallback(callback, logModule, nullptr);
}

void KelvoraAccessorCore::setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule,
                                             std::shared_ptr<const void> keeper) {
    std::shared_ptr<kvlog::callback_sink_mt> detached;
    {
        std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
        if (callbackSink) {
            detached = detachLoggingCallbacks();
        }
        if (logModule != LogModule::KelvoraCore) {
            pluginManagement.setLoggingCallback(callback, logModule);
        } else {
            attachCoreLoggingCallback(callback, std::move(keeper));
        }
    }
    waitForDeliveries(detached);
}

void setLoggingCallbackKept(KelvoraAccessor& accessor, KvcLoggingCallback* callback, const LogModule& logModule,
                            std::shared_ptr<const void> keeper) {
    if (auto* core = dynamic_cast<KelvoraAccessorCore*>(&accessor)) {
        core->setLoggingCallback(callback, logModule, std::move(keeper));
    } else {
        accessor.setLoggingCallback(callback, logModule);
    }
}

void KelvoraAccessorCore::attachCoreLoggingCallback(KvcLoggingCallback* callback, std::shared_ptr<const void> keeper) {
    auto distributor = kvlog::getCoreCallbackDistributor();
    if (callback != nullptr && distributor) {
        // A null callback counts as "no callback": nothing is attached. The
        // keeper goes with the sink's function, so with the sink.
        callbackSink = std::make_shared<kvlog::callback_sink_mt>(
            [callback, keeper = std::move(keeper)](const std::string& payload, const std::string& formatted,
                                                   const std::string& loggerName, unsigned level,
                                                   uint64_t timeSinceEpoch, size_t threadId) {
                callback->callback(payload, formatted, loggerName, level, timeSinceEpoch, threadId);
            });
        callbackSink->set_level(logger->level());
        callbackSink->set_pattern(kvlog::LOG_PATTERN);
        distributor->add_sink(callbackSink);
        logger->debug("Sink with log level \"{}\" has been attached to logger \"{}\"",
                      LogLevelConverter::toString(static_cast<LogLevel>(callbackSink->level())),
                      kvlog::KELVORA_CORE);
    } else if (callback != nullptr) {
        // Said, not swallowed: the application would wait for records that
        // never come.
        logger->error("The logging callback cannot be attached to logger \"{}\"", kvlog::KELVORA_CORE);
    }
    pluginManagement.unsetLoggingCallback();
}

void KelvoraAccessorCore::unsetLoggingCallback() {
    // Taken although the operation only touches the sink and the plug-ins: it
    // keeps attach and detach from interleaving between threads.
    std::shared_ptr<kvlog::callback_sink_mt> detached;
    {
        std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
        detached = detachLoggingCallbacks();
    }
    waitForDeliveries(detached);
}

std::shared_ptr<kvlog::callback_sink_mt> KelvoraAccessorCore::detachLoggingCallbacks() {
    std::shared_ptr<kvlog::callback_sink_mt> detached = std::move(callbackSink);
    if (detached) {
        if (auto distributor = kvlog::getCoreCallbackDistributor()) {
            distributor->detach_sink(detached);
        }
        logger->debug("Callback sink removed from logger \"{}\"", kvlog::KELVORA_CORE);
    }
    pluginManagement.unsetLoggingCallback();
    return detached;
}

// A callback still running on another thread may be waiting for the
// accessor's lock, so this wait happens only once this thread holds that
// lock no more: when it returns, the old callback is not called any more and
// the application may free it. A thread that still holds the lock further up
// (the replacement comes from a callback, from code an accessor operation
// called, or from a plug-in's code that holds the lock it was handed) does
// not wait at all: the calls under way finish on the old sink, which the
// distributor's list they started from keeps alive, and with it the sink's
// keeper.
void KelvoraAccessorCore::waitForDeliveries(const std::shared_ptr<kvlog::callback_sink_mt>& sink) {
    if (sink && !holdsLock(accessorMutex)) {
        if (auto distributor = kvlog::getCoreCallbackDistributor()) {
            distributor->wait_until_left(sink.get());
        }
    }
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
    if (pluginManagement.loadDllsFromFolder(pathOfText(folder)) != 0) {
        pluginsLoaded = true;
    }
}

std::list<OpenBusHardwareReference>::iterator KelvoraAccessorCore::findOpenBusHardware(const BusHardwareId& busHwId) {
    return std::find_if(openBusHardware.begin(), openBusHardware.end(),
                        [&](const OpenBusHardwareReference& open) { return open.matches(busHwId); });
}

std::list<OpenBusHardwareReference>::const_iterator
KelvoraAccessorCore::findOpenBusHardware(const BusHardwareId& busHwId) const {
    return std::find_if(openBusHardware.begin(), openBusHardware.end(),
                        [&](const OpenBusHardwareReference& open) { return open.matches(busHwId); });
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
        ResultVoid counted = addUserOfOpenBusHardware(openMeanwhile, busHwOptions);
        if (counted.hasError()) {
            // Opened with other options meanwhile: this open is refused, so
            // what the plug-in opened for it is closed again. Its answer
            // changes nothing of the refusal.
            callPlugin<ResultVoid>(*logger, [&] { return api->closeBusHardware(busHwId); });
        }
        return counted;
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
    // for other users. A plug-in that throws meanwhile does not stop the
    // close half way: its failure is the answer once the close is done.
    ResultVoid failed = removeDevicesOfBus(busHwId);

    // Looked up only now: removing the devices called the plug-in, and a
    // callback during those calls may have closed the bus.
    const auto open = findOpenBusHardware(busHwId);
    if (open == openBusHardware.end()) {
        return failed.hasError() ? failed : ResultVoid(KvcErrorCode::GeneralError, notAvailableText(busHwId));
    }
    --*open;
    logger->trace("bus hardware {} now at count {}", busHwId.toString(), open->getCounter());
    if (open->getCounter() != 0) {
        return failed;
    }

    logger->trace("closing bus hardware");
    // Out of the list before the plug-in is called: the bus is gone whatever
    // the plug-in answers, and a callback during its close finds the bus
    // closed instead of closing (and freeing) it a second time under us.
    std::list<OpenBusHardwareReference> closing;
    closing.splice(closing.end(), openBusHardware, open);
    // A callback during the removals above may have added a device to this
    // bus; it refers to the record just taken out, so it goes too (with the
    // bus out of the list, nothing can add another meanwhile).
    const ResultVoid lateFailure = removeDevicesOfBus(busHwId);
    if (!failed.hasError()) {
        failed = lateFailure;
    }
    const auto api = closing.front().getPluginApi();
    ResultVoid closed = callPlugin<ResultVoid>(*logger, [&] { return api->closeBusHardware(busHwId); });
    if (closed.hasError()) {
        logger->debug("Closing hardware {} failed: {}", busHwId.toString(), closed.getError());
    }
    // The first failure is the answer: one while taking the devices away
    // came before the plug-in's close.
    return failed.hasError() ? failed : closed;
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

ResultVoid KelvoraAccessorCore::removeDevicesOfBus(const BusHardwareId& busHwId) {
    // Handles, not table positions, are carried across the plug-in calls: a
    // device a callback removed meanwhile just answers 602 here. What the
    // operations answer is of no interest; what a plug-in throws is caught,
    // so that every device still goes, and the first of it is returned.
    ResultVoid firstFailure;
    const auto step = [&](auto operation) {
        const ResultVoid failure = callPlugin<ResultVoid>(*logger, [&] {
            operation();
            return ResultVoid();
        });
        if (failure.hasError() && !firstFailure.hasError()) {
            firstFailure = failure;
        }
    };
    for (const DeviceHandle handle : deviceHandlesOfBus(busHwId)) {
        step([&] { disconnectDevice(handle); });
        step([&] { removeDevice(handle); });
    }
    return firstFailure;
}

// ---- object access ----

namespace {

// A number fits a bit length when it fits it as a signed or an unsigned
// number: the plug-in writes its low bits either way.
bool fitsBitLength(int64_t value, unsigned bitLength) {
    const int64_t lowest = -(int64_t{1} << (bitLength - 1));
    const int64_t highest = static_cast<int64_t>((uint64_t{1} << bitLength) - 1);
    return value >= lowest && value <= highest;
}

} // namespace

ResultInt KelvoraAccessorCore::readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) {
    return withDevice<ResultInt>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().readNumber(device.pluginHandle, odIndex);
    });
}

ResultString KelvoraAccessorCore::readString(const DeviceHandle deviceHandle, const OdIndex odIndex) {
    return withDevice<ResultString>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().readString(device.pluginHandle, odIndex);
    });
}

ResultArrayByte KelvoraAccessorCore::readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) {
    return withDevice<ResultArrayByte>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().readBytes(device.pluginHandle, odIndex);
    });
}

ResultVoid KelvoraAccessorCore::writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                                            unsigned int bitLength) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        if (bitLength != 8 && bitLength != 16 && bitLength != 32) {
            return ResultVoid(KvcErrorCode::InvalidArgument, "Invalid bit length");
        }
        if (!fitsBitLength(value, bitLength)) {
            return ResultVoid(KvcErrorCode::InvalidArgument, "Invalid value");
        }
        return device.busReference->pluginOd().writeNumber(device.pluginHandle, value, odIndex, bitLength);
    });
}

ResultVoid KelvoraAccessorCore::writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                           const OdIndex odIndex) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().writeBytes(device.pluginHandle, data, odIndex);
    });
}

ResultArrayInt KelvoraAccessorCore::readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) {
    return withDevice<ResultArrayInt>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginOd().readNumberArray(device.pluginHandle, index);
    });
}

// ---- dictionaries ----

ResultObjectDictionary KelvoraAccessorCore::getAssignedObjectDictionary(const DeviceHandle deviceHandle) {
    return withDevice<ResultObjectDictionary>(deviceHandle, true, [](DeviceDescriptor& device) {
        return ResultObjectDictionary(*device.dictionary);
    });
}

ResultObjectDictionary KelvoraAccessorCore::assignObjectDictionary(const DeviceHandle deviceHandle,
                                                                   const ObjectDictionary& objectDictionary) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->trace("Calling assignObjectDictionary");
    return withDevice<ResultObjectDictionary>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return attachObjectDictionaryLocked(device, objectDictionary);
    });
}

ResultObjectDictionary KelvoraAccessorCore::attachObjectDictionaryLocked(DeviceDescriptor& descriptor,
                                                                         const ObjectDictionary& objectDictionary) {
    try {
        const auto& source = dynamic_cast<const ObjectDictionaryCore&>(objectDictionary);
        const CommDescriptor binding = descriptor.dictionary->getCommDescriptor().value();
        // Complete before anything is replaced: the source may be the
        // device's own dictionary, and a failed copy keeps the old one.
        auto copy = std::make_unique<ObjectDictionaryCore>(binding, source);
        descriptor.dictionary->leaveDevice();
        descriptor.dictionary = std::move(copy);
        const ResultString fileName = descriptor.dictionary->getXmlFileName();
        if (!fileName.hasError()) {
            logger->debug("Object Dictionary from the file \"{}\" was attached to device {}.",
                          kvlog::escaped(fileName.getResult()), kvlog::escaped(descriptor.device.toString()));
        }
        return ResultObjectDictionary(*descriptor.dictionary);
    } catch (const std::exception& e) {
        return ResultObjectDictionary(KvcErrorCode::GeneralError, e.what());
    }
}

std::optional<std::string> KelvoraAccessorCore::dictionarySearchFolder(const std::string& given,
                                                                      const std::string& ownFolder) {
    if (!given.empty()) {
        return given;
    }
    // An empty folder would have the search walk the current directory,
    // which is nothing the application chose.
    if (ownFolder.empty()) {
        return std::nullopt;
    }
    return ownFolder;
}

ResultObjectDictionary KelvoraAccessorCore::findLoadedDictionaryOnly(const std::string& deviceName,
                                                                     const std::string& firmwareBuildId) {
    std::vector<std::string> loadedFileNames;
    ResultObjectDictionary loaded =
        odLibrary.findLoadedCompatibleObjectDictionary(loadedFileNames, deviceName, firmwareBuildId);
    if (loaded.hasError()) {
        // What a search of a folder without dictionary files answers.
        return ResultObjectDictionary(KvcErrorCode::ResourceNotFound, "No files found.");
    }
    return loaded;
}

ResultObjectDictionary KelvoraAccessorCore::autoAssignObjectDictionary(const DeviceHandle deviceHandle,
                                                                       const std::string& dictionariesLocationPath) {
    return withDevice<ResultObjectDictionary>(deviceHandle, true, [&](DeviceDescriptor& device) {
        IPluginApi& api = device.busReference->pluginApi();
        const DeviceHandle pluginHandle = device.pluginHandle;
        const ResultString name = api.getDeviceName(pluginHandle);
        if (name.hasError() || name.getResult().empty()) {
            return ResultObjectDictionary(KvcErrorCode::ResourceUnavailable, name.getExErrorCode(),
                                          "Device name not available.");
        }
        const ResultString build = api.getDeviceFirmwareBuildId(pluginHandle);
        if (build.hasError() || build.getResult().empty()) {
            return ResultObjectDictionary(KvcErrorCode::ResourceUnavailable, build.getExErrorCode(),
                                          "Device firmware build ID not available.");
        }
        const std::optional<std::string> folder =
            dictionarySearchFolder(dictionariesLocationPath, getCurrentModuleDirectory());
        ResultObjectDictionary found =
            folder ? odLibrary.findLoadedOrFindAndLoadCompatibleObjectDictionary(name.getResult(), build.getResult(),
                                                                                 *folder)
                   : findLoadedDictionaryOnly(name.getResult(), build.getResult());
        if (found.hasError()) {
            return found;
        }
        // The plug-in was asked twice since the device was validated; a
        // callback may have removed it meanwhile.
        const ResultDescriptor still = validateConnectedDeviceHandle(deviceHandle);
        if (still.hasError()) {
            return ResultObjectDictionary(static_cast<const Result&>(still));
        }
        return attachObjectDictionaryLocked(*still.descriptor, found.getResult());
    });
}

// ---- bootloader commands ----

ResultVoid KelvoraAccessorCore::activateBootloader(const DeviceHandle deviceHandle) {
    return withDevice<ResultVoid>(deviceHandle, true, [](DeviceDescriptor& device) {
        return device.busReference->pluginApi().activateBootloader(device.pluginHandle);
    });
}

ResultVoid KelvoraAccessorCore::sendBootloaderCmdWithoutResponse(const DeviceHandle deviceHandle,
                                                                 const std::vector<uint8_t>& data,
                                                                 unsigned int timeout, bool expectReboot) {
    return withDevice<ResultVoid>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginApi().sendBootloaderCmdWithoutResponse(device.pluginHandle, data, timeout,
                                                                                  expectReboot);
    });
}

ResultArrayByte KelvoraAccessorCore::sendBootloaderCmd(const DeviceHandle deviceHandle,
                                                       const std::vector<uint8_t>& data, unsigned int timeout) {
    return withDevice<ResultArrayByte>(deviceHandle, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginApi().sendBootloaderCmd(device.pluginHandle, data, timeout);
    });
}

// ---- sampler ----

template <typename R, typename Call>
R KelvoraAccessorCore::SamplerImplementation::forward(const DeviceHandle deviceHandle, Call&& call) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessor.accessorMutex);
    DeviceDescriptor* descriptor = nullptr;
    const ResultVoid valid = getConnectedDeviceDescriptorLocked(descriptor, deviceHandle);
    if (valid.hasError()) {
        return R(static_cast<const Result&>(valid));
    }
    IPluginApi& api = descriptor->busReference->pluginApi();
    const DeviceHandle pluginHandle = descriptor->pluginHandle;
    // Asked for on every call: the plug-in decides how long its sampler lives.
    SamplerInterface* pluginSampler = nullptr;
    const ResultVoid handedOut = api.getSamplerInterface(pluginSampler, accessor.accessorMutex);
    if (handedOut.hasError()) {
        return R(static_cast<const Result&>(handedOut));
    }
    if (pluginSampler == nullptr) {
        accessor.logger->error("The plug-in handed out no sampler for device {}", deviceHandle.toString());
        return R(KvcErrorCode::GeneralError, "The plug-in has no sampler for the device.");
    }
    return call(*pluginSampler, pluginHandle);
}

ResultVoid KelvoraAccessorCore::SamplerImplementation::configure(const DeviceHandle deviceHandle,
                                                                 const SamplerConfiguration& samplerConfiguration) {
    return forward<ResultVoid>(deviceHandle, [&](SamplerInterface& plugin, DeviceHandle h) {
        return plugin.configure(h, samplerConfiguration);
    });
}

ResultVoid KelvoraAccessorCore::SamplerImplementation::start(const DeviceHandle deviceHandle,
                                                             SamplerNotify* samplerNotify, int64_t applicationData) {
    return forward<ResultVoid>(deviceHandle, [&](SamplerInterface& plugin, DeviceHandle h) {
        return plugin.start(h, samplerNotify, applicationData);
    });
}

ResultSampleDataArray KelvoraAccessorCore::SamplerImplementation::getData(const DeviceHandle deviceHandle) {
    return forward<ResultSampleDataArray>(
        deviceHandle, [](SamplerInterface& plugin, DeviceHandle h) { return plugin.getData(h); });
}

ResultVoid KelvoraAccessorCore::SamplerImplementation::stop(const DeviceHandle deviceHandle) {
    return forward<ResultVoid>(deviceHandle, [](SamplerInterface& plugin, DeviceHandle h) { return plugin.stop(h); });
}

ResultSamplerState KelvoraAccessorCore::SamplerImplementation::getState(const DeviceHandle deviceHandle) {
    return forward<ResultSamplerState>(deviceHandle,
                                       [](SamplerInterface& plugin, DeviceHandle h) { return plugin.getState(h); });
}

ResultVoid KelvoraAccessorCore::SamplerImplementation::getLastError(const DeviceHandle deviceHandle) {
    return forward<ResultVoid>(deviceHandle,
                               [](SamplerInterface& plugin, DeviceHandle h) { return plugin.getLastError(h); });
}

} // namespace kvc
