/*
 * Holds a sub-entry's description and default values, and forwards value reads and writes to the
 * device its dictionary is bound to. Each device access first gets the binding from deviceBinding,
 * which refuses unbound or accessor-less dictionaries, and then checks the data type. It then runs
 * through onDevice, which takes the accessor's lock when one is given, refuses once the dictionary
 * has left the device, and calls the accessor at the entry's index and this sub-index. Default
 * values live in a map keyed by variant text and are read by the getDefaultValue methods.
 */
#include "od/od_sub_entry_core.hpp"

#include <mutex>
#include <stdexcept>

#include "kelvora/core/kelvora_accessor.hpp"

namespace kvc {

namespace {

// These error texts are shared by several methods below, so callers see identical wording.
constexpr const char* NOT_DEVICE_OD = "This is not a device object dictionary!";
constexpr const char* NOT_NUMERIC = "Data type is not numeric";
constexpr const char* NOT_STRING = "Data type is not string";
constexpr const char* NO_DEFAULT = "No default value";
constexpr const char* NO_OBJECT = "Object doesn't exist";

} // namespace

// The parent is stored as a pointer and not owned; it must outlive the sub-entry.
ObjectSubEntryCore::ObjectSubEntryCore(IObjectEntryCore& parent, const std::string& name, uint8_t subIndex,
                                       ObjectEntryDataType dataType, ObjectSdoAccessAttribute sdoAccess,
                                       ObjectPdoAccessAttribute pdoAccess)
    : parent(&parent), name(name), subIndex(subIndex), dataType(dataType), sdoAccess(sdoAccess),
      pdoAccess(pdoAccess) {}

// Everything is copied except the parent, which becomes the entry given, so a copied entry's
// sub-entries refer to the copy.
ObjectSubEntryCore::ObjectSubEntryCore(IObjectEntryCore& parent, const ObjectSubEntryCore& other)
    : parent(&parent), name(other.name), subIndex(other.subIndex), dataType(other.dataType),
      sdoAccess(other.sdoAccess), pdoAccess(other.pdoAccess), defaultValues(other.defaultValues) {}

unsigned ObjectSubEntryCore::getBitLength() const {
    return OdTypesHelper::objectEntryDataTypeBitLength(dataType);
}

void ObjectSubEntryCore::addDefaultValue(const std::string& key, const std::string& value) {
    defaultValues.emplace(key, value);
}

const std::string* ObjectSubEntryCore::findDefaultValue(const std::string& key) const {
    const auto it = defaultValues.find(key);
    // The pointer points into the map and stays valid only until the map is changed.
    return it == defaultValues.end() ? nullptr : &it->second;
}

ResultInt ObjectSubEntryCore::getDefaultValueAsNumeric(const std::string& key) const {
    // The type is checked before the key, so a non-numeric sub-entry reports a mismatch even when
    // it has no default.
    if (!OdTypesHelper::isNumericDataType(dataType)) {
        return ResultInt(KvcErrorCode::TypeMismatch, "Type mismatch");
    }
    const std::string* text = findDefaultValue(key);
    if (text == nullptr) {
        return ResultInt(KvcErrorCode::InvalidArgument, NO_DEFAULT);
    }
    // Base 0 so that defaults written as 0x... or 0... read as in the file.
    // std::stoll keeps errno as it was unless the conversion sets it, and its
    // exception texts are the platform's own.
    try {
        // With base 0, "0x1F" gives 31 and "017" gives 15 (octal). "12abc" gives 12, because the
        // end position is not checked.
        return ResultInt(static_cast<int64_t>(std::stoll(*text, nullptr, 0)));
    } catch (const std::logic_error& e) {
        // std::logic_error covers both std::invalid_argument (no number) and std::out_of_range
        // (beyond 64 bits).
        return ResultInt(KvcErrorCode::GeneralError, e.what());
    }
}

ResultString ObjectSubEntryCore::getDefaultValueAsString(const std::string& key) const {
    const std::string* text = findDefaultValue(key);
    if (text == nullptr) {
        return ResultString(KvcErrorCode::InvalidArgument, NO_DEFAULT);
    }
    return ResultString(*text, false);
}

const CommDescriptor* ObjectSubEntryCore::deviceBinding() const {
    const std::optional<CommDescriptor>& binding = getParentOd().getCommDescriptor();
    // A binding without an accessor cannot reach a device; treating it as
    // unbound keeps a null accessor from ever being called.
    return binding && binding->accessor != nullptr ? &*binding : nullptr;
}

OdIndex ObjectSubEntryCore::deviceAddress() const {
    // For example, entry 0x6040 with sub-index 0 gives the address (0x6040, 0).
    return OdIndex(parent->getIndex(), subIndex);
}

template <typename R, typename Access>
R ObjectSubEntryCore::onDevice(const CommDescriptor& binding, Access&& access) const {
    // The device lets its dictionary go under this lock (and the accessor's
    // operation takes it again, which a recursive lock allows).
    std::unique_lock<std::recursive_timed_mutex> lock;
    // Without an accessorLock the unique_lock stays empty and no lock is held.
    if (binding.accessorLock != nullptr) {
        lock = std::unique_lock<std::recursive_timed_mutex>(*binding.accessorLock);
    }
    // The check runs after the lock is taken, so it sees the state the accessor call will run
    // under.
    if (getParentOd().hasLeftDevice()) {
        return R(KvcErrorCode::ODDoesNotExist, NO_OBJECT);
    }
    return access(*binding.accessor, binding.deviceHandle, deviceAddress());
}

ResultInt ObjectSubEntryCore::readNumber() const {
    const CommDescriptor* binding = deviceBinding();
    if (binding == nullptr) {
        return ResultInt(KvcErrorCode::InvalidState, NOT_DEVICE_OD);
    }
    // The binding is checked before the type, so an unbound dictionary reports InvalidState
    // whatever its type.
    if (!OdTypesHelper::isNumericDataType(dataType)) {
        return ResultInt(KvcErrorCode::TypeMismatch, NOT_NUMERIC);
    }
    return onDevice<ResultInt>(*binding, [](KelvoraAccessor& accessor, DeviceHandle handle, OdIndex address) {
        return accessor.readNumber(handle, address);
    });
}

ResultString ObjectSubEntryCore::readString() const {
    const CommDescriptor* binding = deviceBinding();
    if (binding == nullptr) {
        return ResultString(KvcErrorCode::InvalidState, NOT_DEVICE_OD);
    }
    // Only VisibleString qualifies; other text-like types are refused.
    if (dataType != ObjectEntryDataType::VisibleString) {
        return ResultString(KvcErrorCode::TypeMismatch, NOT_STRING);
    }
    return onDevice<ResultString>(*binding, [](KelvoraAccessor& accessor, DeviceHandle handle, OdIndex address) {
        return accessor.readString(handle, address);
    });
}

ResultArrayByte ObjectSubEntryCore::readBytes() const {
    const CommDescriptor* binding = deviceBinding();
    if (binding == nullptr) {
        return ResultArrayByte(KvcErrorCode::InvalidState, NOT_DEVICE_OD);
    }
    // readBytes has no type check and reads any sub-entry as raw bytes.
    return onDevice<ResultArrayByte>(*binding, [](KelvoraAccessor& accessor, DeviceHandle handle, OdIndex address) {
        return accessor.readBytes(handle, address);
    });
}

ResultVoid ObjectSubEntryCore::writeNumber(int64_t value) const {
    const CommDescriptor* binding = deviceBinding();
    if (binding == nullptr) {
        return ResultVoid(KvcErrorCode::InvalidState, NOT_DEVICE_OD);
    }
    if (!OdTypesHelper::isNumericDataType(dataType)) {
        return ResultVoid(KvcErrorCode::TypeMismatch, NOT_NUMERIC);
    }
    // The accessor decides which bit lengths and values it accepts.
    return onDevice<ResultVoid>(*binding, [&](KelvoraAccessor& accessor, DeviceHandle handle, OdIndex address) {
        return accessor.writeNumber(handle, value, address, getBitLength());
    });
}

ResultVoid ObjectSubEntryCore::writeBytes(const std::vector<uint8_t>& data) const {
    const CommDescriptor* binding = deviceBinding();
    if (binding == nullptr) {
        return ResultVoid(KvcErrorCode::InvalidState, NOT_DEVICE_OD);
    }
    return onDevice<ResultVoid>(*binding, [&](KelvoraAccessor& accessor, DeviceHandle handle, OdIndex address) {
        // The data is used through the reference while the accessor runs; the lambda does not copy
        // it.
        return accessor.writeBytes(handle, data, address);
    });
}

} // namespace kvc
