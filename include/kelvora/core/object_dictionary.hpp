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

/// The outcome of looking up an entry: the entry, owned by its dictionary,
/// or an error with a null entry that answers as an entry that does not
/// exist.
class KV_API ResultObjectEntry : public Result {
public:
    ResultObjectEntry(ObjectEntry& result) : result(&result) {}
    explicit ResultObjectEntry(const std::string& errorText);
    ResultObjectEntry(KvcErrorCode code, const std::string& errorText);
    ResultObjectEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectEntry(const Result& other);
    ResultObjectEntry(const ResultObjectEntry& other) = default;
    ResultObjectEntry& operator=(const ResultObjectEntry&) = default;
    /// The entry (the null entry for an error), valid while its dictionary
    /// keeps it.
    ObjectEntry& getResult() const { return *result; }

    static ObjectEntry invalidObject;

private:
    ObjectEntry* result;
};

/// The outcome of looking up an object (a sub-entry): the sub-entry, owned
/// by its dictionary, or an error with a null sub-entry.
class KV_API ResultObjectSubEntry : public Result {
public:
    ResultObjectSubEntry(ObjectSubEntry& result) : result(&result) {}
    explicit ResultObjectSubEntry(const std::string& errorText);
    ResultObjectSubEntry(KvcErrorCode code, const std::string& errorText);
    ResultObjectSubEntry(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectSubEntry(const Result& other);
    ResultObjectSubEntry(const ResultObjectSubEntry& other) = default;
    ResultObjectSubEntry& operator=(const ResultObjectSubEntry&) = default;
    /// The sub-entry (the null sub-entry for an error), valid while its
    /// dictionary keeps it.
    ObjectSubEntry& getResult() const { return *result; }

    static ObjectSubEntry invalidObject;

private:
    ObjectSubEntry* result;
};

/// The outcome of loading, finding or assigning a dictionary: the
/// dictionary, owned by the library or the device, or an error with a null
/// dictionary.
class KV_API ResultObjectDictionary : public Result {
public:
    ResultObjectDictionary(ObjectDictionary& result) : result(&result) {}
    explicit ResultObjectDictionary(const std::string& errorText);
    ResultObjectDictionary(KvcErrorCode code, const std::string& errorText);
    ResultObjectDictionary(KvcErrorCode code, unsigned exCode, const std::string& errorText);
    ResultObjectDictionary(const Result& other);
    ResultObjectDictionary(const ResultObjectDictionary& other) = default;
    ResultObjectDictionary& operator=(const ResultObjectDictionary&) = default;
    /// The dictionary (the null dictionary for an error); one in the
    /// dictionary library lives as long as the process, a device's until
    /// another is assigned or the device is removed (in Java, as long as a
    /// proxy taken from it is reachable, no longer reaching the device).
    ObjectDictionary& getResult() const { return *result; }

    static ObjectDictionary invalidObject;

private:
    ObjectDictionary* result;
};

// Each facade is both the interface of the dictionary implementation and the
// null object that a failed look-up hands out: its own bodies answer as an
// object that does not exist.

/// One object of a dictionary: a sub-entry of an entry, with its data type,
/// access and default values. Reads and writes go to the device the
/// dictionary is assigned to, through the accessor (and give its errors
/// too: 602 "Invalid device handle", 601 "Device ... is not connected", the
/// plug-in's); once the device has let the dictionary go (it was removed or
/// assigned another dictionary) they answer 400 "Object doesn't exist"
/// instead. The null sub-entry (from a failed look-up) has no name, data
/// type Invalid, no access and answers its reads and writes with 400
/// "Invalid object".
class KV_API ObjectSubEntry {
public:
    virtual ~ObjectSubEntry() = default;

    /// The sub-entry's name from the dictionary. Cannot fail.
    virtual std::string getName() const { return ""; }
    /// The sub-index. Cannot fail.
    virtual uint8_t getSubIndex() const { return 0; }
    /// The data type. Cannot fail.
    virtual ObjectEntryDataType getDataType() const { return ObjectEntryDataType::Invalid; }
    /// The access over SDO the dictionary gives (NoAccess also for an access
    /// word the XML reader does not know). Cannot fail.
    virtual ObjectSdoAccessAttribute getSdoAccess() const { return ObjectSdoAccessAttribute::NoAccess; }
    /// Whether the object may be mapped into PDOs, and which way. Cannot
    /// fail.
    virtual ObjectPdoAccessAttribute getPdoAccess() const { return ObjectPdoAccessAttribute::No; }
    /// The bit length of a numeric data type, 0 for any other. Cannot fail.
    virtual unsigned getBitLength() const { return 0; }
    /// A default value as a number (written in the dictionary in decimal,
    /// 0x hexadecimal or 0 octal).
    /// \param key the device name the value is for; empty for the plain
    /// default
    /// \return the number; error 402 "Type mismatch" for a data type that is
    /// not numeric, 602 "No default value" when there is none for the key
    /// (and on the null object), 1 with the conversion's text for a value
    /// that is not a number
    virtual ResultInt getDefaultValueAsNumeric(const std::string& key) const {
        (void)key;
        return ResultInt(KvcErrorCode::InvalidArgument, "No default value");
    }
    /// A default value as written in the dictionary.
    /// \param key the device name the value is for; empty for the plain
    /// default
    /// \return the text; error 602 "No default value" when there is none for
    /// the key (and on the null object)
    virtual ResultString getDefaultValueAsString(const std::string& key) const {
        (void)key;
        return ResultString(KvcErrorCode::InvalidArgument, "No default value");
    }
    /// Every default value by its key (a device name, empty for the plain
    /// default); a copy. Cannot fail.
    virtual std::map<std::string, std::string> getDefaultValues() const { return {}; }
    /// Reads the object's number from the device.
    /// \return the value; error 601 "This is not a device object
    /// dictionary!" when the dictionary is not assigned to a device, 402
    /// "Data type is not numeric", 400 "Invalid object" on the null object,
    /// or the accessor's readNumber errors
    virtual ResultInt readNumber() const { return ResultInt(KvcErrorCode::ODDoesNotExist, "Invalid object"); }
    /// Reads the object's text from the device.
    /// \return the text; error 601 "This is not a device object
    /// dictionary!", 402 "Data type is not string" for a type other than
    /// VisibleString, 400 "Invalid object" on the null object, or the
    /// accessor's readString errors
    virtual ResultString readString() const { return ResultString(KvcErrorCode::ODDoesNotExist, "Invalid object"); }
    /// Reads the object's raw bytes from the device, whatever its data type.
    /// \return the bytes; error 601 "This is not a device object
    /// dictionary!", 400 "Invalid object" on the null object, or the
    /// accessor's readBytes errors
    virtual ResultArrayByte readBytes() const {
        return ResultArrayByte(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
    /// Writes a number to the object on the device, with the data type's
    /// bit length.
    /// \param value the number
    /// \return error 601 "This is not a device object dictionary!", 402 "Data
    /// type is not numeric", 400 "Invalid object" on the null object, or the
    /// accessor's writeNumber errors (602 "Invalid bit length" for a type
    /// that is not 8, 16 or 32 bits long, 602 "Invalid value")
    virtual ResultVoid writeNumber(int64_t value) const {
        (void)value;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
    /// Writes raw bytes to the object on the device, whatever its data type.
    /// \param data the bytes
    /// \return error 601 "This is not a device object dictionary!", 400
    /// "Invalid object" on the null object, or the accessor's writeBytes
    /// errors
    virtual ResultVoid writeBytes(const std::vector<uint8_t>& data) const {
        (void)data;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Invalid object");
    }
};

/// One entry (index) of a dictionary with its sub-entries. The null entry
/// (from a failed look-up) has no name, index 0, object code Null, is
/// private and hands out the null sub-entry for every sub-index.
class KV_API ObjectEntry {
public:
    virtual ~ObjectEntry() = default;

    /// The entry's name from the dictionary. Cannot fail.
    virtual std::string getName() const { return ""; }
    /// Whether the entry is marked private. Cannot fail.
    virtual bool getPrivate() const { return true; }
    /// The index. Cannot fail.
    virtual uint16_t getIndex() const { return 0; }
    /// The entry's data type. Cannot fail.
    virtual ObjectEntryDataType getDataType() const { return ObjectEntryDataType::Invalid; }
    /// The object code (Var, Array, Record and so on). Cannot fail.
    virtual ObjectCode getObjectCode() const { return ObjectCode::Null; }
    /// The category in which the device saves the entry. Cannot fail.
    virtual ObjectSaveable getObjectSaveable() const { return ObjectSaveable::Unknown; }
    /// The highest sub-index. Cannot fail.
    virtual uint8_t getMaxSubIndex() const { return 0; }
    /// A sub-entry, valid while the dictionary keeps the entry.
    /// \param subIndex the sub-index
    /// \return the sub-entry, or the null sub-entry when there is none
    virtual ObjectSubEntry& getSubEntry(uint8_t subIndex) {
        (void)subIndex;
        return invalidObject;
    }

    // Handed out for a sub-index that does not exist.
    static ObjectSubEntry invalidObject;
};

/// An object dictionary: the entries of a device's objects. One from the
/// dictionary library is unbound; one a device was assigned (or holds from
/// the start) reads and writes that device, and looks up there the objects
/// it does not know yet. The null dictionary (from a failed look-up) has no
/// entries.
class KV_API ObjectDictionary {
public:
    virtual ~ObjectDictionary() = default;

    /// The name of the file the dictionary was loaded from.
    /// \return error 604 "File name not present." when it has none
    virtual ResultString getXmlFileName() const {
        return ResultString(KvcErrorCode::ResourceNotFound, "File name not present.");
    }
    /// The device the dictionary is assigned to.
    /// \return error 1 "Dictionary is not assigned" when not bound to a
    /// device
    virtual ResultDeviceHandle getDeviceHandle() const {
        return ResultDeviceHandle(KvcErrorCode::GeneralError, "Dictionary is not assigned");
    }
    /// Looks up an object (a sub-entry).
    /// \param odIndex the object's index and sub-index
    /// \return the sub-entry; error 400 "Object doesn't exist"
    virtual ResultObjectSubEntry getObject(OdIndex odIndex) {
        (void)odIndex;
        return ResultObjectSubEntry(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Looks up an entry.
    /// \param index the entry's index
    /// \return the entry; error 400 "Object doesn't exist"
    virtual ResultObjectEntry getObjectEntry(uint16_t index) {
        (void)index;
        return ResultObjectEntry(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Reads an object's number from the device, as ObjectSubEntry::readNumber
    /// does.
    /// \param odIndex the object's index and sub-index
    /// \return the value; error 400 "Object doesn't exist", or the
    /// sub-entry's errors
    virtual ResultInt readNumber(OdIndex odIndex) {
        (void)odIndex;
        return ResultInt(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Reads an object's text from the device, as ObjectSubEntry::readString
    /// does.
    /// \param odIndex the object's index and sub-index
    /// \return the text; error 400 "Object doesn't exist", or the sub-entry's
    /// errors
    virtual ResultString readString(OdIndex odIndex) {
        (void)odIndex;
        return ResultString(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Reads an object's raw bytes from the device, as
    /// ObjectSubEntry::readBytes does.
    /// \param odIndex the object's index and sub-index
    /// \return the bytes; error 400 "Object doesn't exist", or the
    /// sub-entry's errors
    virtual ResultArrayByte readBytes(OdIndex odIndex) {
        (void)odIndex;
        return ResultArrayByte(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Writes a number to an object on the device, as
    /// ObjectSubEntry::writeNumber does.
    /// \param odIndex the object's index and sub-index
    /// \param value the number
    /// \return error 400 "Object doesn't exist", or the sub-entry's errors
    virtual ResultVoid writeNumber(OdIndex odIndex, int64_t value) {
        (void)odIndex;
        (void)value;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Writes raw bytes to an object on the device, as
    /// ObjectSubEntry::writeBytes does.
    /// \param odIndex the object's index and sub-index
    /// \param data the bytes
    /// \return error 400 "Object doesn't exist", or the sub-entry's errors
    virtual ResultVoid writeBytes(OdIndex odIndex, const std::vector<uint8_t>& data) {
        (void)odIndex;
        (void)data;
        return ResultVoid(KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    }
    /// Not served by dictionaries: every dictionary answers it with an
    /// error; KelvoraAccessor::readNumberArray reads a whole entry.
    /// \param index the entry's index
    /// \return always error 400 "Object doesn't exist"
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
