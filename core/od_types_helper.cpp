/*
 * Maps object-dictionary data types to their text names and bit lengths and back, all through the
 * one constant table TYPES, which the private find searches entry by entry. It also turns raw
 * numbers into object codes and data types, and sorts 16-bit indices into deftype and defstruct
 * ranges. Nothing is shared but the constant table.
 */
#include <cctype>

#include "kelvora/core/od_types.hpp"

namespace kvc {

namespace {

using T = ObjectEntryDataType;

struct TypeInfo {
    T type;
    // Bits is 0 for types without a fixed width, which makes isNumericDataType answer false for
    // them.
    const char* name; // null: the type has no text form
    unsigned bits;
};

// In value order; the name look-up walks it from BOOLEAN on.
constexpr TypeInfo TYPES[] = {
    {T::Invalid, "INVALID DATA TYPE", 0},
    {T::Boolean, "BOOLEAN", 8},
    {T::Integer8, "INTEGER8", 8},
    {T::Integer16, "INTEGER16", 16},
    {T::Integer32, "INTEGER32", 32},
    {T::Unsigned8, "UNSIGNED8", 8},
    {T::Unsigned16, "UNSIGNED16", 16},
    {T::Unsigned32, "UNSIGNED32", 32},
    {T::Real32, "REAL32", 32},
    {T::VisibleString, "VISIBLE_STRING", 0},
    {T::OctetString, "OCTET_STRING", 0},
    {T::UnicodeString, "UNICODE_STRING", 0},
    {T::TimeOfDay, "TIME_OF_DAY", 48},
    {T::TimeDifference, "TIME_DIFFERENCE", 48},
    {T::Domain, "DOMAIN", 0},
    {T::Integer24, nullptr, 24},
    {T::Real64, nullptr, 64},
    {T::Integer40, nullptr, 40},
    {T::Integer48, nullptr, 48},
    {T::Integer56, nullptr, 56},
    {T::Integer64, nullptr, 64},
    {T::Unsigned24, nullptr, 24},
    {T::Unsigned40, nullptr, 40},
    {T::Unsigned48, nullptr, 48},
    {T::Unsigned56, nullptr, 56},
    {T::Unsigned64, nullptr, 64},
    {T::PdoCommunicationParameter, "PDO_COMMUNICATION_PARAMETER", 0},
    {T::PdoMapping, "PDO_MAPPING", 0},
    {T::Identity, "IDENTITY", 0},
    {T::SyncmgrSynchronization, "SYNCMGR_SYNCHRONIZATION", 0},
    {T::UserStorageArea, "USER_STORAGE_AREA", 0},
    {T::SamplerConfig, "SAMPLER CONFIG", 0},
    {T::SamplerTimebase, "SAMPLER TIMEBASE", 0},
    {T::PdiInput, "PDI_INPUT", 0},
    {T::PdiOutput, "PDI_OUTPUT", 0},
    {T::ClosedLoopControllerParameter, "CLOSED_LOOP_CONTROLLER_PARAMETER", 0},
    {T::OpenLoopControllerParameter, "OPEN_LOOP_CONTROLLER_PARAMETER", 0},
    {T::SsiEncoder, "SSI ENCODER", 0},
    {T::N2, "N2", 16},
    {T::N4, "N4", 32},
    {T::V2, "V2", 16},
    {T::X2, "X2", 16},
    {T::X4, "X4", 32},
    {T::InterpolationTimePeriod, "INTERPOLATION_TIME_PERIOD", 0},
    {T::InterpolationDataConfiguration, "INTERPOLATION_DATA_CONFIGURATION", 0},
    {T::VelocityAccelerationDeceleration, "VELOCITY_ACCELERATION_DECELERATION", 0},
    {T::Simple, "SIMPLE DATA TYPE", 0},
    {T::Complex, "COMPLEX DATA TYPE", 0},
    {T::Unknown, nullptr, 0},
};

// Linear scan for the first entry of that type; null for a type value the table does not list.
const TypeInfo* find(T type) {
    for (const auto& info : TYPES) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

} // namespace

std::string OdTypesHelper::objectEntryDataTypeToString(ObjectEntryDataType type) {
    const TypeInfo* info = find(type);
    // Types without a text form, and values missing from the table, both give "Unknown DataType".
    return info != nullptr && info->name != nullptr ? info->name : "Unknown DataType";
}

ObjectEntryDataType OdTypesHelper::stringToObjectEntryDatatype(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps std::toupper defined for bytes above 127; "boolean" thus
        // matches "BOOLEAN".
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const auto& info : TYPES) {
        // Only the names from BOOLEAN to VELOCITY_ACCELERATION_DECELERATION
        // are accepted as words of a dictionary file.
        if (info.type == T::Invalid || info.type == T::Simple || info.type == T::Complex || info.name == nullptr) {
            continue;
        }
        // Whole-text match: names with a space, such as "SAMPLER CONFIG", need that space, and
        // empty or unmatched text gives Unknown.
        if (text == info.name) {
            return info.type;
        }
    }
    return T::Unknown;
}

unsigned OdTypesHelper::objectEntryDataTypeBitLength(ObjectEntryDataType type) {
    const TypeInfo* info = find(type);
    return info != nullptr ? info->bits : 0;
}

bool OdTypesHelper::isNumericDataType(ObjectEntryDataType type) {
    return objectEntryDataTypeBitLength(type) != 0;
}

ObjectCode OdTypesHelper::uintToObjectCode(unsigned value) {
    // Only 5 through 9 pass through as they are; 4 or 10 gives ObjectCode::Null.
    return value >= 5 && value <= 9 ? static_cast<ObjectCode>(value) : ObjectCode::Null;
}

ObjectEntryDataType OdTypesHelper::uintToObjectEntryDataType(unsigned value) {
    // Only the low 16 bits count: 0x10007 is read as 7.
    const unsigned low = value & 0xFFFF;
    // These values are cast as they stand, whether or not the table lists them.
    if (low <= 13 || low == 15) {
        return static_cast<T>(low);
    }
    if (low == 14 || (low >= 16 && low <= 31)) {
        return T::Simple;
    }
    if (low >= 32 && low <= 130) {
        // A value in this range that the table does not list, such as one with no entry, gives
        // Unknown.
        const TypeInfo* info = find(static_cast<T>(low));
        return info != nullptr ? info->type : T::Unknown;
    }
    if (low <= 607) {
        return T::Unknown;
    }
    return T::Invalid;
}

bool OdTypesHelper::isDeftypeIndex(uint16_t index) {
    // Above 0x5F the 0x20 bit decides: 0x0061 is a deftype index, 0x0080 is not.
    return (index >= 0x0001 && index <= 0x001F) || (index >= 0x0060 && index <= 0x025F && (index & 0x20) != 0);
}

bool OdTypesHelper::isDefstructIndex(uint16_t index) {
    return (index >= 0x0020 && index <= 0x005F) || (index >= 0x0060 && index <= 0x025F && (index & 0x20) == 0);
}

bool OdTypesHelper::isComplexDataType(ObjectEntryDataType type) {
    // Any type whose numeric value lies in a defstruct range counts as complex, as does Complex
    // itself.
    return type == T::Complex || isDefstructIndex(static_cast<uint16_t>(type));
}

} // namespace kvc
