#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "od/od_core_interfaces.hpp"

namespace kvc {

// One sub-entry of a dictionary entry: its description and its default
// values, the plain one under the key "" and variants under device names.
class ObjectSubEntryCore : public ObjectSubEntry {
public:
    // No default values.
    ObjectSubEntryCore(IObjectEntryCore& parent, const std::string& name, uint8_t subIndex,
                       ObjectEntryDataType dataType, ObjectSdoAccessAttribute sdoAccess,
                       ObjectPdoAccessAttribute pdoAccess);
    // Copy of every field and default value, owned by the given entry.
    ObjectSubEntryCore(IObjectEntryCore& parent, const ObjectSubEntryCore& other);
    // Moves stay with the same entry (its sub-entry sequence growing).
    ObjectSubEntryCore(ObjectSubEntryCore&&) = default;
    ObjectSubEntryCore(const ObjectSubEntryCore&) = delete;
    ObjectSubEntryCore& operator=(const ObjectSubEntryCore&) = delete;
    ObjectSubEntryCore& operator=(ObjectSubEntryCore&&) = delete;

    std::string getName() const override { return name; }
    uint8_t getSubIndex() const override { return subIndex; }
    ObjectEntryDataType getDataType() const override { return dataType; }
    ObjectSdoAccessAttribute getSdoAccess() const override { return sdoAccess; }
    ObjectPdoAccessAttribute getPdoAccess() const override { return pdoAccess; }
    // Bit length of the data type; 0 for types that are not numbers.
    unsigned getBitLength() const override;
    std::map<std::string, std::string> getDefaultValues() const override { return defaultValues; }

    // The default under the key (the empty key is the plain one) as a number
    // read like strtoll with base 0: 402 "Type mismatch" for a type that is
    // not numeric, 602 "No default value" for a missing key, 1 "stoll" when
    // the text holds no number or one beyond 64 bits.
    ResultInt getDefaultValueAsNumeric(const std::string& key) const override;
    // The default under the key; 602 "No default value" when it is missing.
    ResultString getDefaultValueAsString(const std::string& key) const override;
    // Value access on the bound device at (entry index, own sub-index):
    // 601 "This is not a device object dictionary!" when the dictionary is
    // not bound; 402 "Data type is not numeric" for number access to a type
    // without a bit length, 402 "Data type is not string" for a string read
    // of anything but VisibleString; 400 "Object doesn't exist" once the
    // device has let the dictionary go (it may still be reachable, holding
    // another dictionary: nothing is read or written through one it dropped);
    // otherwise the accessor's answer as is.
    ResultInt readNumber() const override;
    ResultString readString() const override;
    ResultArrayByte readBytes() const override;
    // Sends the data type's bit length along with the value.
    ResultVoid writeNumber(int64_t value) const override;
    ResultVoid writeBytes(const std::vector<uint8_t>& data) const override;

    IObjectEntryCore& getParent() const { return *parent; }
    IObjectDictionaryCore& getParentOd() const { return parent->getParent(); }

    // Stores the pair unless the key is present already: the first value
    // given for a key wins.
    void addDefaultValue(const std::string& key, const std::string& value);
    // The defaults without copying them; null when the key is absent.
    const std::string* findDefaultValue(const std::string& key) const;

private:
    // The binding when it reaches a device; null otherwise.
    const CommDescriptor* deviceBinding() const;
    OdIndex deviceAddress() const;
    // The accessor's answer to `access` (called with the binding), or 400
    // once the device has let the dictionary go; decided under the
    // accessor's lock, so that a device that lets the dictionary go meanwhile
    // is never reached through it afterwards.
    template <typename R, typename Access>
    R onDevice(const CommDescriptor& binding, Access&& access) const;

    IObjectEntryCore* parent;
    std::string name;
    uint8_t subIndex;
    ObjectEntryDataType dataType;
    ObjectSdoAccessAttribute sdoAccess;
    ObjectPdoAccessAttribute pdoAccess;
    std::map<std::string, std::string> defaultValues;
};

} // namespace kvc
