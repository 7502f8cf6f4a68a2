#include "od/od_sub_entry_core.hpp"

namespace kvc {

namespace {

// The answer of the operations that go through the device; they come with
// device access to dictionaries.
template <typename R>
R notImplemented(const char* operation) {
    return R(KvcErrorCode::OperationNotSupported, std::string(operation) + " is not implemented yet.");
}

} // namespace

ObjectSubEntryCore::ObjectSubEntryCore(IObjectEntryCore& parent, const std::string& name, uint8_t subIndex,
                                       ObjectEntryDataType dataType, ObjectSdoAccessAttribute sdoAccess,
                                       ObjectPdoAccessAttribute pdoAccess)
    : parent(&parent), name(name), subIndex(subIndex), dataType(dataType), sdoAccess(sdoAccess),
      pdoAccess(pdoAccess) {}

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
    return it == defaultValues.end() ? nullptr : &it->second;
}

ResultInt ObjectSubEntryCore::getDefaultValueAsNumeric(const std::string&) const {
    return notImplemented<ResultInt>("getDefaultValueAsNumeric");
}

ResultString ObjectSubEntryCore::getDefaultValueAsString(const std::string&) const {
    return notImplemented<ResultString>("getDefaultValueAsString");
}

ResultInt ObjectSubEntryCore::readNumber() const {
    return notImplemented<ResultInt>("readNumber");
}

ResultString ObjectSubEntryCore::readString() const {
    return notImplemented<ResultString>("readString");
}

ResultArrayByte ObjectSubEntryCore::readBytes() const {
    return notImplemented<ResultArrayByte>("readBytes");
}

ResultVoid ObjectSubEntryCore::writeNumber(int64_t) const {
    return notImplemented<ResultVoid>("writeNumber");
}

ResultVoid ObjectSubEntryCore::writeBytes(const std::vector<uint8_t>&) const {
    return notImplemented<ResultVoid>("writeBytes");
}

} // namespace kvc
