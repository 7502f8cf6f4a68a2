#include <gtest/gtest.h>

#include "kelvora/core/od_types.hpp"

using namespace kvc;
using T = ObjectEntryDataType;

TEST(OdTypesHelper, NameTexts) {
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("unsigned32"), T::Unsigned32);
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("sampler config"), T::SamplerConfig);
    EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype("Velocity_Acceleration_Deceleration"),
              T::VelocityAccelerationDeceleration);
    for (const char* refused : {"SIMPLE DATA TYPE", "COMPLEX DATA TYPE", "INVALID DATA TYPE", "", "INTEGER64",
                                "UNSIGNED32 ", "\xff"}) {
        EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype(refused), T::Unknown) << refused;
    }
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(T::Integer64), "Unknown DataType");
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(T::Invalid), "INVALID DATA TYPE");
    EXPECT_EQ(OdTypesHelper::objectEntryDataTypeToString(static_cast<T>(0x1234)), "Unknown DataType");
}

TEST(OdTypesHelper, EveryNameTextParsesBackExceptTheThreeMarkers) {
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        const auto type = static_cast<T>(value);
        const std::string name = OdTypesHelper::objectEntryDataTypeToString(type);
        if (name == "Unknown DataType") {
            continue;
        }
        const bool marker = type == T::Invalid || type == T::Simple || type == T::Complex;
        EXPECT_EQ(OdTypesHelper::stringToObjectEntryDatatype(name), marker ? T::Unknown : type) << name;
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

TEST(OdTypesHelper, UintToDataTypeOverAllSixteenBitValues) {
    for (unsigned value = 0; value <= 0x1FFFF; ++value) {
        const unsigned low = value & 0xFFFF;
        const T type = OdTypesHelper::uintToObjectEntryDataType(value);
        if (low <= 13 || low == 15) {
            EXPECT_EQ(static_cast<unsigned>(type), low);
        } else if (low == 14 || (low >= 16 && low <= 31)) {
            EXPECT_EQ(type, T::Simple);
        } else if (low <= 130) {
            const bool known = OdTypesHelper::objectEntryDataTypeToString(static_cast<T>(low)) != "Unknown DataType";
            EXPECT_EQ(type, known ? static_cast<T>(low) : T::Unknown) << low;
        } else if (low <= 607) {
            EXPECT_EQ(type, T::Unknown);
        } else {
            EXPECT_EQ(type, T::Invalid);
        }
    }
    EXPECT_EQ(OdTypesHelper::uintToObjectEntryDataType(33), T::PdoMapping);
    EXPECT_EQ(OdTypesHelper::uintToObjectEntryDataType(34), T::Unknown);
}

TEST(OdTypesHelper, ObjectCodes) {
    for (unsigned value : {0u, 1u, 4u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OdTypesHelper::uintToObjectCode(value), ObjectCode::Null);
    }
    EXPECT_EQ(OdTypesHelper::uintToObjectCode(5), ObjectCode::Deftype);
    EXPECT_EQ(OdTypesHelper::uintToObjectCode(9), ObjectCode::Record);
}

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
