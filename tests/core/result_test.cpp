/*
 * Tests the Result family: the error code alone decides hasError, ResultString's flag picks
 * payload or error, converting a result keeps its codes and text while the payload falls to its
 * default, unknown codes pass through, and object results refer to shared invalidObject instances
 * on error.
 */
#include <gtest/gtest.h>

#include "kelvora/core/result.hpp"

using namespace kvc;

// A text with a Success code is only a note; a text alone means GeneralError with extended code 0.
TEST(Result, CodeAloneDecidesWhetherThereIsAnError) {
    ResultVoid success(KvcErrorCode::Success, "note");
    EXPECT_FALSE(success.hasError());
    EXPECT_EQ(success.getError(), "note");

    ResultVoid textOnly("failed");
    EXPECT_TRUE(textOnly.hasError());
    EXPECT_EQ(textOnly.getErrorCode(), KvcErrorCode::GeneralError);
    EXPECT_EQ(textOnly.getExErrorCode(), 0u);
}

TEST(Result, StringResultTextIsPayloadOrErrorText) {
    // The bool chooses the role of the text: false makes it the payload, true makes it the error
    // text.
    ResultString payload("abc", false);
    EXPECT_FALSE(payload.hasError());
    EXPECT_EQ(payload.getResult(), "abc");
    EXPECT_EQ(payload.getError(), "");

    ResultString error("abc", true);
    EXPECT_EQ(error.getErrorCode(), KvcErrorCode::GeneralError);
    EXPECT_EQ(error.getError(), "abc");
    EXPECT_EQ(error.getResult(), "");
}

TEST(Result, ConversionKeepsCodesAndTakesErrorPayload) {
    // Converting an error result keeps code, extended code 7 and text, while each target type's
    // payload falls to its default: 0, an empty DeviceId and state 0.
    ResultVoid source(KvcErrorCode::InvalidArgument, 7, "bad");
    ResultInt converted(source);
    EXPECT_EQ(converted.getErrorCode(), KvcErrorCode::InvalidArgument);
    EXPECT_EQ(converted.getExErrorCode(), 7u);
    EXPECT_EQ(converted.getError(), "bad");
    EXPECT_EQ(converted.getResult(), 0);

    ResultDeviceId device(source);
    EXPECT_EQ(device.getResult().getDeviceId(), 0u);
    EXPECT_EQ(device.getResult().getDescription(), "");
    ResultSamplerState state(source);
    EXPECT_EQ(static_cast<int>(state.getResult()), 0);
}

TEST(Result, UnknownCodesFromPluginsSurviveCopies) {
    // 1234 is not a named code and must pass through a copy and a conversion unchanged, as must
    // the largest 32-bit extended code.
    const auto code = static_cast<KvcErrorCode>(1234);
    ResultArrayByte original(code, 0xFFFFFFFFu, "plugin said so");
    ResultArrayByte copy = original;
    ResultVoid asVoid(copy);
    EXPECT_EQ(static_cast<int>(asVoid.getErrorCode()), 1234);
    EXPECT_EQ(asVoid.getExErrorCode(), 0xFFFFFFFFu);
}

TEST(Result, SuccessFormsCarryPayload) {
    EXPECT_EQ(ResultInt(-5).getResult(), -5);
    EXPECT_EQ(ResultArrayInt(std::vector<int64_t>{1, 2}).getResult().size(), 2u);
    EXPECT_TRUE(ResultSampleDataArray().getResult().empty());
    EXPECT_FALSE(ResultSampleDataArray().hasError());
    EXPECT_EQ(static_cast<int>(ResultSamplerState(static_cast<SamplerState>(3)).getResult()), 3);
}

TEST(Result, ObjectResultsReferToNullObjectsOnError) {
    ResultObjectEntry entry(KvcErrorCode::ODDoesNotExist, "none");
    // Compared by address: each error result refers to its class's one static invalidObject.
    EXPECT_EQ(&entry.getResult(), &ResultObjectEntry::invalidObject);
    ResultObjectSubEntry sub("none");
    EXPECT_EQ(&sub.getResult(), &ResultObjectSubEntry::invalidObject);
    ResultObjectDictionary dictionary(ResultVoid("x"));
    EXPECT_EQ(&dictionary.getResult(), &ResultObjectDictionary::invalidObject);

    ObjectDictionary someDictionary;
    ResultObjectDictionary success(someDictionary);
    ResultObjectDictionary copy = success;
    // A copy of a success result still refers to the original dictionary, not to a copy of it.
    EXPECT_EQ(&copy.getResult(), &someDictionary);
}
