#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kelvora/core/od_types.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

class ObjectDictionary;
class ObjectEntry;
class ObjectSubEntry;

// Results that refer to a dictionary object owned by somebody else; an error
// result refers to the shared null object of its class.
class KV_API ResultObjectEntry : public Result {
public:
    ResultObjectEntry(ObjectEntry& result) : result(&result) {}
    explicit ResultObjectEntry(const std::string& errorText);
    ResultObjectEntry(KvcErrorCode code, const std::string& errorText);
    ResultObjectEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectEntry(const Result& other);
    ResultObjectEntry(const ResultObjectEntry& other) = default;
    ResultObjectEntry& operator=(const ResultObjectEntry&) = default;
    ObjectEntry& getResult() const { return *result; }

    static ObjectEntry invalidObject;

private:
    ObjectEntry* result;
};

class KV_API ResultObjectSubEntry : public Result {
public:
    ResultObjectSubEntry(ObjectSubEntry& result) : result(&result) {}
    explicit ResultObjectSubEntry(const std::string& errorText);
    ResultObjectSubEntry(KvcErrorCode code, const std::string& errorText);
    ResultObjectSubEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectSubEntry(const Result& other);
    ResultObjectSubEntry(const ResultObjectSubEntry& other) = default;
    ResultObjectSubEntry& operator=(const ResultObjectSubEntry&) = default;
    ObjectSubEntry& getResult() const { return *result; }

    static ObjectSubEntry invalidObject;

private:
    ObjectSubEntry* result;
};

class KV_API ResultObjectDictionary : public Result {
public:
    ResultObjectDictionary(ObjectDictionary& result) : result(&result) {}
    explicit ResultObjectDictionary(const std::string& errorText);
    ResultObjectDictionary(KvcErrorCode code, const std::string& errorText);
    ResultObjectDictionary(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectDictionary(const Result& other);
    ResultObjectDictionary(const ResultObjectDictionary& other) = default;
    ResultObjectDictionary& operator=(const ResultObjectDictionary&) = default;
    ObjectDictionary& getResult() const { return *result; }

    static ObjectDictionary invalidObject;

private:
    ObjectDictionary* result;
};

// Each facade is both the interface of the dictionary implementation and the
// null object that a failed look-up hands out: its own bodies answer as an
// object that does not exist.
class KV_API ObjectSubEntry {
public:
    virtual ~ObjectSubEntry() = default;

    virtual std::string getName() const { return ""; }
    virtual uint8_t getSubIndex() const { return 0; }
    virtual ObjectEntryDataType getDataType() const { return ObjectEntryDataType::Invalid; }
    virtual ObjectSdoAccessAttribute getSdoAccess() const { return ObjectSdoAccessAttribute::NoAccess; }
    virtual ObjectPdoAccessAttribute getPdoAccess() const { return ObjectPdoAccessAttribute::No; }
    virtual unsigned getBitLength() const { return 0; }
    // 602 "No default value" on the null object.
    virtual ResultInt getDefaultValueAsNumeric(const std::string& key) const {
        (void)key;
        return ResultInt(KvcErrorCode::InvalidArgument, "No default value");
    }
    // 602 "No default value" on the null object.
    virtual ResultString getDefaultValueAsString(const std::string& key) const {
        (void)key;
        return ResultString(KvcErrorCode::InvalidArgument, "No default value");
    }
    virtual std::map<std::string, std::string> getDefaultValues() const { return {}; }
    // Reads and writes answer 400 "Invalid object" on the null object.
    virtual ResultInt readNumber() const { return ResultInt(KvcErrorCode::ODDoesNotExist, "Invalid object"); }
    virtual ResultString readString() const { return ResultString(KvcErrorCode::ODDoesNotExist, "Invalid object"); }
    virtual ResultArrayByte readBytes() const {
        return ResultArrayByte(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
    virtual ResultVoid writeNumber(int64_t value) const {
        (void)value;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
    virtual ResultVoid writeBytes(const std::vector<uint8_t>& data) const {
        (void)data;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
};

class KV_API ObjectEntry {
public:
    virtual ~ObjectEntry() = default;

    virtual std::string getName() const { return ""; }
    virtual bool getPrivate() const { return true; }
    virtual uint16_t getIndex() const { return 0; }
    virtual ObjectEntryDataType getDataType() const { return ObjectEntryDataType::Invalid; }
    virtual ObjectCode getObjectCode() const { return ObjectCode::Null; }
    virtual ObjectSaveable getObjectSaveable() const { return ObjectSaveable::Unknown; }
    virtual uint8_t getMaxSubIndex() const { return 0; }
    // The null sub-entry ObjectEntry::invalidObject when there is none.
    virtual ObjectSubEntry& getSubEntry(uint8_t subIndex) {
        (void)subIndex;
        return invalidObject;
    }

    // Handed out for a sub-index that does not exist.
    static ObjectSubEntry invalidObject;
};

class KV_API ObjectDictionary {
public:
    virtual ~ObjectDictionary() = default;

    // 604 "File name not present." when the dictionary has no file name.
    virtual ResultString getXmlFileName() const {
        return ResultString(KvcErrorCode::ResourceNotFound, "File name not present.");
    }
    // 1 "Dictionary is not assigned" when not bound to a device.
    virtual ResultDeviceHandle getDeviceHandle() const {
        return ResultDeviceHandle(KvcErrorCode::GeneralError, "Dictionary is not assigned");
    }
    virtual ResultObjectSubEntry getObject(OdIndex odIndex) {
        (void)odIndex;
        return ResultObjectSubEntry(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultObjectEntry getObjectEntry(uint16_t index) {
        (void)index;
        return ResultObjectEntry(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultInt readNumber(OdIndex odIndex) {
        (void)odIndex;
        return ResultInt(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultString readString(OdIndex odIndex) {
        (void)odIndex;
        return ResultString(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultArrayByte readBytes(OdIndex odIndex) {
        (void)odIndex;
        return ResultArrayByte(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultVoid writeNumber(OdIndex odIndex, int64_t value) {
        (void)odIndex;
        (void)value;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultVoid writeBytes(OdIndex odIndex, const std::vector<uint8_t>& data) {
        (void)odIndex;
        (void)data;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    virtual ResultArrayInt readNumberArray(uint16_t index) {
        (void)index;
        return ResultArrayInt(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
};

// The shared null objects: one instance each however many units include this.
inline ObjectEntry ResultObjectEntry::invalidObject;
inline ObjectSubEntry ResultObjectSubEntry::invalidObject;
inline ObjectDictionary ResultObjectDictionary::invalidObject;
inline ObjectSubEntry ObjectEntry::invalidObject;

inline ResultObjectEntry::ResultObjectEntry(const std::string& errorText)
    : Result(errorText), result(&invalidObject) {}
inline ResultObjectEntry::ResultObjectEntry(KvcErrorCode code, const std::string& errorText)
    : Result(code, errorText), result(&invalidObject) {}
inline ResultObjectEntry::ResultObjectEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText)
    : Result(code, exCode, errorText), result(&invalidObject) {}
inline ResultObjectEntry::ResultObjectEntry(const Result& other) : Result(other), result(&invalidObject) {}

inline ResultObjectSubEntry::ResultObjectSubEntry(const std::string& errorText)
    : Result(errorText), result(&invalidObject) {}
inline ResultObjectSubEntry::ResultObjectSubEntry(KvcErrorCode code, const std::string& errorText)
    : Result(code, errorText), result(&invalidObject) {}
inline ResultObjectSubEntry::ResultObjectSubEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText)
    : Result(code, exCode, errorText), result(&invalidObject) {}
inline ResultObjectSubEntry::ResultObjectSubEntry(const Result& other) : Result(other), result(&invalidObject) {}

inline ResultObjectDictionary::ResultObjectDictionary(const std::string& errorText)
    : Result(errorText), result(&invalidObject) {}
inline ResultObjectDictionary::ResultObjectDictionary(KvcErrorCode code, const std::string& errorText)
    : Result(code, errorText), result(&invalidObject) {}
inline ResultObjectDictionary::ResultObjectDictionary(KvcErrorCode code, unsigned exCode,
                                                      const std::string& errorText)
    : Result(code, exCode, errorText), result(&invalidObject) {}
inline ResultObjectDictionary::ResultObjectDictionary(const Result& other)
    : Result(other), result(&invalidObject) {}

} // namespace kvc
