#pragma once

#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// Data types of dictionary entries: CiA 301 numbers and the maker's
/// profile types.
enum class ObjectEntryDataType : uint16_t {
    Invalid = 0x0000,
    Boolean = 0x0001,
    Integer8 = 0x0002,
    Integer16 = 0x0003,
    Integer32 = 0x0004,
    Unsigned8 = 0x0005,
    Unsigned16 = 0x0006,
    Unsigned32 = 0x0007,
    Real32 = 0x0008,
    VisibleString = 0x0009,
    OctetString = 0x000A,
    UnicodeString = 0x000B,
    TimeOfDay = 0x000C,
    TimeDifference = 0x000D,
    Domain = 0x000F,
    Integer24 = 0x0010,
    Real64 = 0x0011,
    Integer40 = 0x0012,
    Integer48 = 0x0013,
    Integer56 = 0x0014,
    Integer64 = 0x0015,
    Unsigned24 = 0x0016,
    Unsigned40 = 0x0018,
    Unsigned48 = 0x0019,
    Unsigned56 = 0x001A,
    Unsigned64 = 0x001B,
    PdoCommunicationParameter = 0x0020,
    PdoMapping = 0x0021,
    Identity = 0x0023,
    SyncmgrSynchronization = 0x0029,
    UserStorageArea = 0x0040,
    SamplerConfig = 0x0042,
    SamplerTimebase = 0x0043,
    PdiInput = 0x0045,
    PdiOutput = 0x0046,
    ClosedLoopControllerParameter = 0x0047,
    OpenLoopControllerParameter = 0x0048,
    SsiEncoder = 0x0049,
    N2 = 0x0071,
    N4 = 0x0072,
    V2 = 0x0073,
    X2 = 0x007B,
    X4 = 0x007C,
    InterpolationTimePeriod = 0x0080,
    InterpolationDataConfiguration = 0x0081,
    VelocityAccelerationDeceleration = 0x0082,
    Simple = 0x0777,
    Complex = 0x0FFF,
    Unknown = 0xFFFF,
};

/// The object code of a dictionary entry.
enum class ObjectCode : int32_t {
    Null = 0, ///< no valid object code (refused for entries)
    Deftype = 5, ///< a data-type definition
    Defstruct = 6, ///< a structure definition
    Var = 7, ///< a single value
    Array = 8, ///< several values of one data type
    Record = 9, ///< several values of different data types
};

/// How an object may be accessed over SDO.
enum class ObjectSdoAccessAttribute : int32_t {
    NoAccess = 0, ///< no access (also for an access word the XML reader does not know)
    ReadOnly = 1, ///< read only
    WriteOnly = 2, ///< write only
    ReadWrite = 3, ///< read and write
};

/// Whether and which way an object may be mapped into PDOs.
enum class ObjectPdoAccessAttribute : int32_t {
    No = 0, ///< not mappable
    Tx = 1, ///< mappable into transmit PDOs
    Rx = 2, ///< mappable into receive PDOs
    TxRx = 3, ///< mappable both ways
};

/// The category in which the device saves an entry.
enum class ObjectSaveable : int32_t {
    Application = 0,
    Communication = 1,
    Drive = 2,
    MiscConfig = 3,
    ModbusRtu = 4,
    No = 5,
    Tuning = 6,
    Customer = 7,
    Ethernet = 8,
    Canopen = 9,
    Profibus = 10,
    Verify1020 = 11,
    Unknown = 12,
};

/// Conversions and classification of dictionary data types and indexes.
/// None of them fails.
class KV_API OdTypesHelper {
public:
    /// The type's name text, as dictionary files write it; "Unknown
    /// DataType" for types that have none.
    /// \param type the data type
    static std::string objectEntryDataTypeToString(ObjectEntryDataType type);
    /// Case-insensitive look-up of a name text; Unknown when nothing
    /// matches.
    /// \param text the name text, such as "UNSIGNED16"
    static ObjectEntryDataType stringToObjectEntryDatatype(std::string text);
    /// Bit length of numeric types, 0 for every other type.
    /// \param type the data type
    static unsigned objectEntryDataTypeBitLength(ObjectEntryDataType type);
    /// Whether the type is a number (one with a bit length).
    /// \param type the data type
    static bool isNumericDataType(ObjectEntryDataType type);
    /// The object code of a number; Null for a number that is none.
    /// \param value the object code's number
    static ObjectCode uintToObjectCode(unsigned value);
    /// The data type of a number (its low 16 bits count): the type itself
    /// where it is one, Simple for the numbers reserved for further simple
    /// types, Unknown for other numbers up to 607, Invalid above.
    /// \param value the data type's number
    static ObjectEntryDataType uintToObjectEntryDataType(unsigned value);
    /// Whether the index is one of the data-type definitions (Deftype).
    /// \param index the index
    static bool isDeftypeIndex(uint16_t index);
    /// Whether the index is one of the structure definitions (Defstruct).
    /// \param index the index
    static bool isDefstructIndex(uint16_t index);
    /// Whether the type is a structure of several values: Complex or a
    /// structure definition's index.
    /// \param type the data type
    static bool isComplexDataType(ObjectEntryDataType type);
};

} // namespace kvc
