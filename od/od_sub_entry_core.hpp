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

    // Reading defaults and values through the device is not built yet: each
    // of these answers 600 "... is not implemented yet.".
    ResultInt getDefaultValueAsNumeric(const std::string& key) const override;
    ResultString getDefaultValueAsString(const std::string& key) const override;
    ResultInt readNumber() const override;
    ResultString readString() const override;
    ResultArrayByte readBytes() const override;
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
    IObjectEntryCore* parent;
    std::string name;
    uint8_t subIndex;
    ObjectEntryDataType dataType;
    ObjectSdoAccessAttribute sdoAccess;
    ObjectPdoAccessAttribute pdoAccess;
    std::map<std::string, std::string> defaultValues;
};

} // namespace kvc
