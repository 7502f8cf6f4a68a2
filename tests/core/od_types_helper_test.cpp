/*
 * Checks the OdTypesHelper conversions between data type codes, names, bit lengths, object codes
 * and index classes, mostly by sweeping every 16-bit value. DOCUMENTED_TYPES gives the expected
 * name and bit length per code. documented() finds a code's row, and the sweeps expect "Unknown
 * DataType" and 0 bits where there is no row or no name. Separate spot checks use the enum names
 * directly to catch an enumerator whose value differs from the table.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kelvora/core/od_types.hpp"

using namespace kvc;
using T = ObjectEntryDataType;

// Parsing ignores case but needs the table's exact spelling: "sampler config" matches "SAMPLER
// CONFIG" with its space, and the underscored velocity name matches its table form.
TEST(OdTypesHelper, NameTexts) {
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("unsigned32"), T::Unsigned32);
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("sampler config"), T::SamplerConfig);
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("Velocity_Acceleration_Deceleration"),
              T::VelocityAccelerationDeceleration);
    // Refused: the three marker names, which can still be printed, the empty text, a name with a
    // trailing space, INTEGER64, which has no text form, and the last, one-byte text.
    for (const char* refused : {"SIMPLE DATA TYPE", "COMPLEX DATA TYPE", "INVALID DATA TYPE", "", "INTEGER64",
                                "UNSIGNED32 ", "\xff"}) {
        EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype(refused), T::Unknown) << refused;
    }
    // Integer64 has a bit length but no text form, so it prints like any undocumented code.
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(T::Integer64), "Unknown DataType");
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(T::Invalid), "INVALID DATA TYPE");
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(static_cast<T>(0x1234)), "Unknown DataType");
}

namespace {

// The data types as the library documents them, written out by hand rather
// than taken from the library's own table, so that a wrong row there shows.
struct DocumentedType {
    // Type code as cast to ObjectEntryDataType.
    unsigned value;
    const char* name; // null: no text form
    unsigned bits;    // 0: not numeric
};

// Rows with a null name still carry bits, so those types count as numeric but print as "Unknown
// DataType". Codes with no row, such as 0x000E or 0x0017, expect the unknown text and 0 bits.
constexpr DocumentedType DOCUMENTED_TYPES[] = {
    {0x0000, "INVALID DATA TYPE", 0},
    {0x0001, "BOOLEAN", 8},
    {0x0002, "INTEGER8", 8},
    {0x0003, "INTEGER16", 16},
    {0x0004, "INTEGER32", 32},
    {0x0005, "UNSIGNED8", 8},
    {0x0006, "UNSIGNED16", 16},
    {0x0007, "UNSIGNED32", 32},
    {0x0008, "REAL32", 32},
    {0x0009, "VISIBLE_STRING", 0},
    {0x000A, "OCTET_STRING", 0},
    {0x000B, "UNICODE_STRING", 0},
    {0x000C, "TIME_OF_DAY", 48},
    {0x000D, "TIME_DIFFERENCE", 48},
    {0x000F, "DOMAIN", 0},
    {0x0010, nullptr, 24},
    {0x0011, nullptr, 64},
    {0x0012, nullptr, 40},
    {0x0013, nullptr, 48},
    {0x0014, nullptr, 56},
    {0x0015, nullptr, 64},
    {0x0016, nullptr, 24},
    {0x0018, nullptr, 40},
    {0x0019, nullptr, 48},
    {0x001A, nullptr, 56},
    {0x001B, nullptr, 64},
    {0x0020, "PDO_COMMUNICATION_PARAMETER", 0},
    {0x0021, "PDO_MAPPING", 0},
    {0x0023, "IDENTITY", 0},
    {0x0029, "SYNCMGR_SYNCHRONIZATION", 0},
    {0x0040, "USER_STORAGE_AREA", 0},
    {0x0042, "SAMPLER CONFIG", 0},
    {0x0043, "SAMPLER TIMEBASE", 0},
    {0x0045, "PDI_INPUT", 0},
    {0x0046, "PDI_OUTPUT", 0},
    {0x0047, "CLOSED_LOOP_CONTROLLER_PARAMETER", 0},
    {0x0048, "OPEN_LOOP_CONTROLLER_PARAMETER", 0},
    {0x0049, "SSI ENCODER", 0},
    {0x0071, "N2", 16},
    {0x0072, "N4", 32},
    {0x0073, "V2", 16},
    {0x007B, "X2", 16},
    {0x007C, "X4", 32},
    {0x0080, "INTERPOLATION_TIME_PERIOD", 0},
    {0x0081, "INTERPOLATION_DATA_CONFIGURATION", 0},
    {0x0082, "VELOCITY_ACCELERATION_DECELERATION", 0},
    {0x0777, "SIMPLE DATA TYPE", 0},
    {0x0FFF, "COMPLEX DATA TYPE", 0},
    {0xFFFF, nullptr, 0},
};

// Linear search over the table's 49 rows; returns null for any code without a row.
const DocumentedType* documented(unsigned value) {
    for (const auto& type : DOCUMENTED_TYPES) {
        if (type.value == value) {
            return &type;
        }
    }
    return nullptr;
}

// The byte is cast to unsigned char before tolower because a negative char value other than EOF is
// undefined input for it.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

// isNumericDataType must agree exactly with a non-zero bit length: 0x000C (TIME_OF_DAY, 48 bits)
// is numeric, while 0x0009 (VISIBLE_STRING, 0) is not.
TEST(OdTypesHelper, EverySixteenBitValueHasItsDocumentedNameAndBitLength) {
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        const auto type = static_cast<T>(value);
        const DocumentedType* row = documented(value);
        const std::string name = row != nullptr && row->name != nullptr ? row->name : "Unknown DataType";
        const unsigned bits = row != nullptr ? row->bits : 0;
        EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(type), name) << value;
        EXPECT_EQ(OdTypesHelper::objectEntryDataTypeBitLength(type), bits) << value;
        EXPECT_EQ(OdTypesHelper::isNumericDataType(type), bits != 0) << value;
    }
}

// Both the table spelling and its lower-case form must parse to the row's code. Codes 0x0000,
// 0x0777 and 0x0FFF have printable names but parse to Unknown.
TEST(OdTypesHelper, EveryDocumentedNameParsesBackExceptTheThreeMarkers) {
    for (const auto& row : DOCUMENTED_TYPES) {
        if (row.name == nullptr) {
            continue;
        }
        const bool marker = row.value == 0x0000 || row.value == 0x0777 || row.value == 0x0FFF;
        const T expected = marker ? T::Unknown : static_cast<T>(row.value);
        EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype(row.name), expected) << row.name;
        EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype(lowerCase(row.name)), expected) << row.name;
    }
}

TEST(OdTypesHelper, BitLengths) {
    const std::pair<T, unsigned> cases[] = {
        {T::Unsigned40, 40}, {T::Integer40, 40}, {T::TimeOfDay, 48}, {T::Boolean, 8},   {T::VisibleString, 0},
        {T::Domain, 0},      {T::Unknown, 0},    {T::Real64, 64},    {T::Unsigned24, 24}, {T::N4, 32},
        {T::X2, 16},         {T::Complex, 0}};
    for (const auto& [type, bits] : cases) {
        EXPECT_EQ(OdTypesHelper::objectEntryDataTypeBitLength(type), bits) << static_cast<unsigned>(type);
        EXPECT_EQ(OdTypesHelper::isNumericDataType(type), bits != 0);
    }
}

// The loop runs to 0x1FFFF so values wider than 16 bits are covered, and the expectation uses only
// the low 16 bits: 0x10007 must give the same type as 7.
TEST(OdTypesHelper, UintToDataTypeOverAllSixteenBitValues) {
    for (unsigned value = 0; value <= 0x1FFFF; ++value) {
        const unsigned low = value & 0xFFFF;
        const T type = OdTypesHelper::uintToObjectEntryDataType(value);
        // Expected bands by low value: 0 to 13 and 15 pass through; 14 and 16 to 31 become Simple;
        // 32 to 130 pass through only if documented, else Unknown; 131 to 607 give Unknown; 608
        // and above give Invalid. For example, 33 has a row and gives PdoMapping, while 34 has
        // none.
        if (low <= 13 || low == 15) {
            EXPECT_EQ(static_cast<unsigned>(type), low);
        } else if (low == 14 || (low >= 16 && low <= 31)) {
            EXPECT_EQ(type, T::Simple);
        } else if (low <= 130) {
            EXPECT_EQ(type, documented(low) != nullptr ? static_cast<T>(low) : T::Unknown) << low;
        } else if (low <= 607) {
            EXPECT_EQ(type, T::Unknown);
        } else {
            EXPECT_EQ(type, T::Invalid);
        }
    }
    EXPECT_EQ(OdTypesHelper::uintToObjectEntryDataType(33), T::PdoMapping);
    EXPECT_EQ(OdTypesHelper::uintToObjectEntryDataType(34), T::Unknown);
}

// Only the values checked to map elsewhere, such as 5 and 9, give a named code; 0, 1, 4, 10 and
// the largest 32-bit value all give Null.
TEST(OdTypesHelper, ObjectCodes) {
    for (unsigned value : {0u, 1u, 4u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OdTypesHelper::uintToObjectCode(value), ObjectCode::Null);
    }
    EXPECT_EQ(OdTypesHelper::uintToObjectCode(5), ObjectCode::Deftype);
    EXPECT_EQ(OdTypesHelper::uintToObjectCode(9), ObjectCode::Record);
}

// Each index from 1 to 0x025F must be exactly one of deftype or defstruct, and every other index
// neither. The spot checks put 0x0007 and 0x0060 on the deftype side and 0x0020 and 0x0080 on the
// defstruct side.
TEST(OdTypesHelper, IndexClassesOverAllIndexes) {
    for (unsigned index = 0; index <= 0xFFFF; ++index) {
        const bool deftype = OdTypesHelper::isDeftypeIndex(static_cast<uint16_t>(index));
        const bool defstruct = OdTypesHelper::isDefstructIndex(static_cast<uint16_t>(index));
        EXPECT_FALSE(deftype && defstruct) << index;
        if (index == 0 || index > 0x025F) {
            EXPECT_FALSE(deftype || defstruct) << index;
        } else {
            EXPECT_TRUE(deftype || defstruct) << index;
        }
    }
    EXPECT_TRUE(OdTypesHelper::isDeftypeIndex(0x0007));
    EXPECT_TRUE(OdTypesHelper::isDeftypeIndex(0x0060));
    EXPECT_FALSE(OdTypesHelper::isDeftypeIndex(0x0080));
    EXPECT_TRUE(OdTypesHelper::isDefstructIndex(0x0020));
    EXPECT_TRUE(OdTypesHelper::isDefstructIndex(0x0080));
    EXPECT_FALSE(OdTypesHelper::isDefstructIndex(0x0060));
    EXPECT_FALSE(OdTypesHelper::isDefstructIndex(0x0260));
    EXPECT_TRUE(OdTypesHelper::isComplexDataType(T::Complex));
    EXPECT_TRUE(OdTypesHelper::isComplexDataType(T::PdoMapping));
    EXPECT_FALSE(OdTypesHelper::isComplexDataType(T::Unsigned8));
}
