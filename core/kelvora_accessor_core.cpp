#include "core/kelvora_accessor_core.hpp"

#include <csignal>

#include "core/accessor_factory.hpp"
#include "core/logger.hpp"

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

KelvoraAccessorCore::~KelvoraAccessorCore() = default;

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

ResultBusHwIds KelvoraAccessorCore::listAvailableBusHardware() {
    return notImplemented<ResultBusHwIds>("listAvailableBusHardware");
}

ResultVoid KelvoraAccessorCore::openBusHardwareWithProtocol(const BusHardwareId&, const BusHardwareOptions&) {
    return notImplemented<ResultVoid>("openBusHardwareWithProtocol");
}

ResultVoid KelvoraAccessorCore::closeBusHardware(const BusHardwareId&) {
    return notImplemented<ResultVoid>("closeBusHardware");
}

ResultVoid KelvoraAccessorCore::setBusState(const BusHardwareId&, const std::string&) {
    return notImplemented<ResultVoid>("setBusState");
}

bool KelvoraAccessorCore::isBusHardwareOpen(const BusHardwareId&) const {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    return false;
}

// ---- devices ----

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
