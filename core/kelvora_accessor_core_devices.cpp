// The device table of the accessor: handles, validation, adding and removing
// devices, and the device operations the plug-ins carry out.

#include <exception>
#include <functional>
#include <string_view>

#include "core/kelvora_accessor_core.hpp"
#include "core/logger.hpp"

namespace kvc {

namespace {

constexpr uint32_t SLOT_MASK = 0xFFFF;
constexpr uint32_t GENERATION_ONE = 0x10000;

uint32_t slotIndexOf(uint32_t handle) {
    return handle & SLOT_MASK;
}

// The handle a slot's next device gets once the present one is removed.
// Generations run 1 to 65535, then start at 1 again: 0 never names a device.
uint32_t nextGeneration(uint32_t handle) {
    uint32_t generation = ((handle >> 16) + 1) & 0xFFFF;
    if (generation == 0) {
        generation = 1;
    }
    return (generation << 16) | slotIndexOf(handle);
}

void mixInto(size_t& seed, size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

// Alike for ids that DeviceId::equals finds equal: built from exactly what
// it compares (the bus hardware without its name, the number, the extra
// ids), never from the description.
size_t hashOf(const DeviceId& id) {
    const std::hash<std::string> text;
    const BusHardwareId bus = id.getBusHardwareId();
    size_t seed = std::hash<uint32_t>()(id.getDeviceId());
    mixInto(seed, text(bus.getBusHardware()));
    mixInto(seed, text(bus.getProtocol()));
    mixInto(seed, text(bus.getHardwareSpecifier()));
    mixInto(seed, text(bus.getExtraHardwareSpecifier()));
    mixInto(seed, text(id.getExtraStringId()));
    const std::vector<uint8_t> extra = id.getExtraId();
    mixInto(seed, std::hash<std::string_view>()(
                      std::string_view(reinterpret_cast<const char*>(extra.data()), extra.size())));
    return seed;
}

} // namespace

// ---- validation ----

KelvoraAccessorCore::ResultDescriptor KelvoraAccessorCore::validateDeviceHandle(const DeviceHandle deviceHandle) {
    if (DeviceDescriptor* device = deviceOf(deviceHandle)) {
        return ResultDescriptor(*device);
    }
    logger->error("Invalid device handle: {}", deviceHandle.toString());
    return ResultDescriptor(KvcErrorCode::InvalidArgument, "Invalid device handle");
}

KelvoraAccessorCore::ResultDescriptor
KelvoraAccessorCore::validateConnectedDeviceHandle(const DeviceHandle deviceHandle) {
    ResultDescriptor valid = validateDeviceHandle(deviceHandle);
    if (valid.hasError() || valid.descriptor->connected) {
        return valid;
    }
    return ResultDescriptor(KvcErrorCode::InvalidState,
                            "Device " + valid.descriptor->device.toString() + " is not connected");
}

ResultVoid KelvoraAccessorCore::SamplerImplementation::getConnectedDeviceDescriptorLocked(
    DeviceDescriptor*& descriptor, const DeviceHandle deviceHandle) {
    const ResultDescriptor valid = accessor.validateConnectedDeviceHandle(deviceHandle);
    descriptor = valid.descriptor;
    switch (valid.getErrorCode()) {
    case KvcErrorCode::Success:
        return ResultVoid();
    case KvcErrorCode::InvalidArgument:
        return ResultVoid(valid.getErrorCode(), valid.getExErrorCode(), "The handle of the device is invalid.");
    case KvcErrorCode::InvalidState:
        return ResultVoid(valid.getErrorCode(), valid.getExErrorCode(), "The device is not connected.");
    default:
        return ResultVoid(static_cast<const Result&>(valid));
    }
}

// ---- the table ----

std::optional<size_t> KelvoraAccessorCore::slotOf(const DeviceId& deviceId) const {
    const auto candidates = slotsById.equal_range(hashOf(deviceId));
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate) {
        if (devices[candidate->second].descriptor->device.equals(deviceId)) {
            return candidate->second;
        }
    }
    return std::nullopt;
}

std::optional<size_t> KelvoraAccessorCore::freeSlot() const {
    if (const auto lowest = freeSlots.lowest()) {
        return lowest;
    }
    if (devices.size() >= MAX_DEVICES) {
        return std::nullopt;
    }
    return devices.size();
}

void KelvoraAccessorCore::occupySlot(size_t index, const DeviceId& deviceId, OpenBusHardwareReference& bus,
                                     std::unique_ptr<ObjectDictionaryCore> dictionary, DeviceHandle pluginHandle) {
    const auto indexed = slotsById.emplace(hashOf(deviceId), static_cast<uint32_t>(index));
    try {
        if (index == devices.size()) {
            // Capacity was reserved for every slot, so this never moves the
            // entries that descriptors are handed out from.
            devices.push_back(DeviceEntry{std::nullopt, GENERATION_ONE | static_cast<uint32_t>(index)});
            freeSlots.insert(index);
        }
        devices[index].descriptor.emplace(deviceId, bus, std::move(dictionary), pluginHandle);
    } catch (...) {
        slotsById.erase(indexed);
        throw;
    }
    freeSlots.erase(index);
}

std::shared_ptr<ObjectDictionaryCore> KelvoraAccessorCore::vacateSlot(size_t index) {
    DeviceEntry& entry = devices[index];
    const auto candidates = slotsById.equal_range(hashOf(entry.descriptor->device));
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate) {
        if (candidate->second == index) {
            slotsById.erase(candidate);
            break;
        }
    }
    std::shared_ptr<ObjectDictionaryCore> dictionary = std::move(entry.descriptor->dictionary);
    dictionary->leaveDevice();
    entry.descriptor.reset();
    entry.handle = nextGeneration(entry.handle);
    freeSlots.insert(index);
    return dictionary;
}

std::vector<DeviceHandle> KelvoraAccessorCore::deviceHandlesOfBus(const BusHardwareId& busHwId) const {
    // The bus's record holds an id equal to that of each of its devices, and
    // asking it copies nothing.
    std::vector<DeviceHandle> handles;
    for (const DeviceEntry& entry : devices) {
        if (entry.descriptor && entry.descriptor->busReference->matches(busHwId)) {
            handles.push_back(DeviceHandleAccess::make(entry.handle));
        }
    }
    return handles;
}

ResultDeviceHandle KelvoraAccessorCore::addDevice(const DeviceId& deviceId) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    // Checked in this order before anything is asked of the plug-in; the
    // same checks again after its answer, since a callback during the call
    // may have changed the table or closed the bus.
    const auto check = [&]() -> std::optional<ResultDeviceHandle> {
        if (slotOf(deviceId)) {
            logger->error("Device {} already exists", kvlog::escaped(deviceId.toString()));
            return ResultDeviceHandle(KvcErrorCode::InvalidState, "Device already exists");
        }
        if (!freeSlot()) {
            return ResultDeviceHandle(KvcErrorCode::GeneralError, "Too much devices.");
        }
        if (findOpenBusHardware(deviceId.getBusHardwareId()) == openBusHardware.end()) {
            logger->error("Bus hardware id not found");
            return ResultDeviceHandle(KvcErrorCode::InvalidArgument, "Bus hardware id not found.");
        }
        return std::nullopt;
    };
    if (auto refused = check()) {
        return *refused;
    }
    const auto handleOfSlot = [&](size_t index) {
        return index < devices.size() ? devices[index].handle : (GENERATION_ONE | static_cast<uint32_t>(index));
    };
    // The dictionary is bound to the handle the device is going to get, and
    // built before the plug-in learns of the device, so that failing to build
    // it leaves nothing behind in the plug-in.
    uint32_t boundHandle = handleOfSlot(*freeSlot());
    auto dictionary = std::make_unique<ObjectDictionaryCore>(
        CommDescriptor{DeviceHandleAccess::make(boundHandle), this, &accessorMutex});

    IPluginApi& api = findOpenBusHardware(deviceId.getBusHardwareId())->pluginApi();
    const ResultDeviceHandle added = api.addDevice(deviceId);
    if (added.hasError()) {
        logger->error("Error getting internal handle");
        return added;
    }
    const DeviceHandle pluginHandle = added.getResult();

    // From here on the plug-in knows the device: every way out that does not
    // put it in the table takes it out of the plug-in again.
    const auto forget = [&] { api.removeDevice(pluginHandle); };
    if (auto refused = check()) {
        forget();
        return *refused;
    }
    OpenBusHardwareReference& bus = *findOpenBusHardware(deviceId.getBusHardwareId());
    try {
        const size_t index = *freeSlot();
        // A callback during the plug-in's call may have taken the slot and
        // given it back a generation on: what counts is the whole handle.
        if (handleOfSlot(index) != boundHandle) {
            boundHandle = handleOfSlot(index);
            dictionary = std::make_unique<ObjectDictionaryCore>(
                CommDescriptor{DeviceHandleAccess::make(boundHandle), this, &accessorMutex});
        }
        occupySlot(index, deviceId, bus, std::move(dictionary), pluginHandle);
    } catch (...) {
        forget();
        throw;
    }
    logger->debug("Add Device: {} and return handle {}", kvlog::escaped(deviceId.toString()),
                  DeviceHandleAccess::make(boundHandle).toString());
    return ResultDeviceHandle(DeviceHandleAccess::make(boundHandle));
}

ResultVoid KelvoraAccessorCore::removeDevice(const DeviceHandle deviceHandle) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->debug("Remove device with handle {}", deviceHandle.toString());
    DeviceDescriptor* device = deviceOf(deviceHandle);
    if (device == nullptr) {
        const ResultDescriptor invalid = validateDeviceHandle(deviceHandle);
        logger->error("Unable to remove device with handle {}. Error is {}", deviceHandle.toString(),
                      invalid.getError());
        return ResultVoid(static_cast<const Result&>(invalid));
    }
    // The plug-in is told first and the slot emptied after, so that while
    // the plug-in works a callback still finds the device (and an equal one
    // is refused). Such a callback may also remove the device or close its
    // bus: it is looked up again after every plug-in call, and one already
    // gone was taken out of the plug-in as well. The API is held for the
    // calls since closing the bus drops the bus's record.
    const std::shared_ptr<IPluginApi> api = device->busReference->getPluginApi();
    const DeviceHandle pluginHandle = device->pluginHandle;
    const size_t index = slotIndexOf(DeviceHandleAccess::value(deviceHandle));
    // The device leaves the table whatever the plug-in answers or throws.
    const auto vacate = [&] {
        if (deviceOf(deviceHandle) != nullptr) {
            vacateSlot(index);
        }
    };
    try {
        if (device->connected) {
            // Cleared first: a callback during the disconnect finds the
            // device on its way out, not one to disconnect again.
            device->connected = false;
            api->disconnectDevice(pluginHandle);
            if (deviceOf(deviceHandle) == nullptr) {
                return ResultVoid();
            }
        }
        api->removeDevice(pluginHandle);
    } catch (...) {
        vacate();
        throw;
    }
    vacate();
    return ResultVoid();
}

ResultDeviceId KelvoraAccessorCore::getDeviceId(const DeviceHandle deviceHandle) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->debug("Get DeviceId with handle {}", deviceHandle.toString());
    return withDevice<ResultDeviceId>(deviceHandle, false, [](DeviceDescriptor& device) {
        return device.busReference->pluginApi().getDeviceId(device.pluginHandle);
    });
}

ResultDeviceIds KelvoraAccessorCore::getDeviceIds() {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->debug("Get DeviceIds");
    std::vector<DeviceId> ids;
    for (const DeviceEntry& entry : devices) {
        if (entry.descriptor) {
            ids.push_back(entry.descriptor->device);
        }
    }
    return ResultDeviceIds(ids);
}

ResultVoid KelvoraAccessorCore::connectDevice(const DeviceHandle deviceHandle) {
    return withDevice<ResultVoid>(deviceHandle, false, [&](DeviceDescriptor& device) {
        if (device.connected) {
            return ResultVoid(KvcErrorCode::GeneralError, "Device " + device.device.toString() + " already connected");
        }
        ResultVoid connected = device.busReference->pluginApi().connectDevice(device.pluginHandle);
        if (connected.hasError()) {
            return connected;
        }
        // Looked up again: a callback during the plug-in's connect may have
        // removed the device.
        const ResultDescriptor still = validateDeviceHandle(deviceHandle);
        if (still.hasError()) {
            return ResultVoid(static_cast<const Result&>(still));
        }
        still.descriptor->connected = true;
        return connected;
    });
}

ResultVoid KelvoraAccessorCore::disconnectDevice(const DeviceHandle deviceHandle) {
    return withDevice<ResultVoid>(deviceHandle, false, [&](DeviceDescriptor& device) {
        if (!device.connected) {
            return ResultVoid(KvcErrorCode::GeneralError,
                              "Device " + device.device.toString() + " already disconnected");
        }
        ResultVoid disconnected = device.busReference->pluginApi().disconnectDevice(device.pluginHandle);
        // The device counts as disconnected whatever the plug-in said; looked
        // up again, as a callback may have removed it meanwhile.
        if (DeviceDescriptor* still = deviceOf(deviceHandle)) {
            still->connected = false;
        }
        return disconnected;
    });
}

// ---- pass-through device operations ----

namespace {

template <typename R, typename Operation>
auto onPluginApi(Operation operation) {
    return [operation](KelvoraAccessorCore::DeviceDescriptor& device) -> R {
        return (device.busReference->pluginApi().*operation)(device.pluginHandle);
    };
}

} // namespace

ResultVoid KelvoraAccessorCore::rebootDevice(const DeviceHandle h) {
    return withDevice<ResultVoid>(h, true, onPluginApi<ResultVoid>(&IPluginApi::rebootDevice));
}
ResultInt KelvoraAccessorCore::getDeviceVendorId(const DeviceHandle h) {
    return withDevice<ResultInt>(h, false, onPluginApi<ResultInt>(&IPluginApi::getDeviceVendorId));
}
ResultInt KelvoraAccessorCore::getDeviceProductCode(const DeviceHandle h) {
    return withDevice<ResultInt>(h, false, onPluginApi<ResultInt>(&IPluginApi::getDeviceProductCode));
}
ResultString KelvoraAccessorCore::getDeviceName(const DeviceHandle h) {
    return withDevice<ResultString>(h, false, onPluginApi<ResultString>(&IPluginApi::getDeviceName));
}
ResultString KelvoraAccessorCore::getDeviceHardwareVersion(const DeviceHandle h) {
    return withDevice<ResultString>(h, false, onPluginApi<ResultString>(&IPluginApi::getDeviceHardwareVersion));
}
ResultString KelvoraAccessorCore::getDeviceFirmwareBuildId(const DeviceHandle h) {
    return withDevice<ResultString>(h, false, onPluginApi<ResultString>(&IPluginApi::getDeviceFirmwareBuildId));
}
ResultString KelvoraAccessorCore::getDeviceBootloaderBuildId(const DeviceHandle h) {
    return withDevice<ResultString>(h, false, onPluginApi<ResultString>(&IPluginApi::getDeviceBootloaderBuildId));
}
ResultString KelvoraAccessorCore::getDeviceSerialNumber(const DeviceHandle h) {
    return withDevice<ResultString>(h, false, onPluginApi<ResultString>(&IPluginApi::getDeviceSerialNumber));
}
ResultArrayByte KelvoraAccessorCore::getDeviceUid(const DeviceHandle h) {
    return withDevice<ResultArrayByte>(h, false, onPluginApi<ResultArrayByte>(&IPluginApi::getDeviceUid));
}
ResultInt KelvoraAccessorCore::getDeviceBootloaderVersion(const DeviceHandle h) {
    return withDevice<ResultInt>(h, false, onPluginApi<ResultInt>(&IPluginApi::getDeviceBootloaderVersion));
}
ResultInt KelvoraAccessorCore::getDeviceHardwareGroup(const DeviceHandle h) {
    return withDevice<ResultInt>(h, false, onPluginApi<ResultInt>(&IPluginApi::getDeviceHardwareGroup));
}
ResultConnectionState KelvoraAccessorCore::getConnectionState(const DeviceHandle h) {
    return withDevice<ResultConnectionState>(h, false,
                                             onPluginApi<ResultConnectionState>(&IPluginApi::getConnectionState));
}
ResultConnectionState KelvoraAccessorCore::checkConnectionState(const DeviceHandle h) {
    return withDevice<ResultConnectionState>(h, false,
                                             onPluginApi<ResultConnectionState>(&IPluginApi::checkConnectionState));
}
ResultString KelvoraAccessorCore::getDeviceState(const DeviceHandle h) {
    return withDevice<ResultString>(h, true, onPluginApi<ResultString>(&IPluginApi::getDeviceState));
}
ResultVoid KelvoraAccessorCore::setDeviceState(const DeviceHandle h, const std::string& state) {
    return withDevice<ResultVoid>(h, true, [&](DeviceDescriptor& device) {
        return device.busReference->pluginApi().setDeviceState(device.pluginHandle, state);
    });
}

// ---- scanning ----

ResultDeviceIds KelvoraAccessorCore::scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    const auto open = findOpenBusHardware(busHwId);
    if (open == openBusHardware.end()) {
        return ResultDeviceIds(KvcErrorCode::GeneralError,
                               "Bus hardware with id " + busHwId.toString() + " is not open.");
    }
    const auto api = open->getPluginApi();
    try {
        return api->scanDevices(busHwId, callback);
    } catch (const std::exception& e) {
        logger->error("{}", e.what());
        return ResultDeviceIds(KvcErrorCode::GeneralError, e.what());
    }
}

// ---- teardown ----

void KelvoraAccessorCore::forceCloseAllDevices() {
    std::lock_guard<std::recursive_timed_mutex> lock(accessorMutex);
    logger->debug("force close all devices");
    // Teardown must not stop at a plug-in that throws: the devices after it
    // would stay behind in their plug-ins.
    const auto guarded = [&](auto operation) {
        try {
            operation();
        } catch (...) {
            logger->warn("Closing all devices failed");
        }
    };
    // Handles, not positions: the public operations below call plug-ins,
    // whose callbacks may change the table.
    for (size_t index = 0; index < devices.size(); ++index) {
        if (!devices[index].descriptor) {
            continue;
        }
        const DeviceHandle handle = DeviceHandleAccess::make(devices[index].handle);
        if (devices[index].descriptor->connected) {
            guarded([&] {
                const ResultVoid disconnected = disconnectDevice(handle);
                if (disconnected.hasError()) {
                    logger->warn("{}", disconnected.getError());
                }
            });
        }
        guarded([&] { removeDevice(handle); });
    }
}

} // namespace kvc
