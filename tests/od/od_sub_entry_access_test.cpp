/*
 * Checks how sub-entries and the dictionary route reads and writes to a device accessor, and how
 * sub-entry default texts are converted. A dictionary with no binding, one bound with a null
 * accessor, and one that has left its device must all answer with error results and never call the
 * accessor. A bound dictionary forwards numeric and string accesses only for matching data types,
 * but forwards byte accesses for every type. The fixture builds one Record entry on a dictionary
 * tied to a scripted accessor, whose recorded calls let each test count and inspect device
 * traffic. The default-value tests cover strtoll-style parsing, exact key look-up and the type
 * check that comes before it.
 */
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/scripted_accessor.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {
namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;

// Device handle given to the bound dictionary; tests check that it comes back unchanged in
// recorded calls and from getDeviceHandle after the dictionary has left its device.
constexpr uint32_t HANDLE = 0x00020005;
constexpr uint16_t INDEX = 0x2000;

// Checks code and text together and expects an extended code of 0; the scripted read failure
// carries a non-zero extended code, so that test checks its fields one by one instead.
void expectError(const Result& result, KvcErrorCode code, const std::string& text) {
    EXPECT_EQ(result.getErrorCode(), code);
    EXPECT_EQ(result.getError(), text);
    EXPECT_EQ(result.getExErrorCode(), 0u);
}

// A dictionary bound to a scripted device, with one Record entry at 0x2000
// whose sub-entry k has the k-th of the given data types.
class BoundDictionary : public ::testing::Test {
protected:
    // Sub-entries are added in order, so types[k] ends up at sub-index k, which the routing tests
    // rely on; each one is read-write and mappable both ways so that access rights never block a
    // call. Returns sub-entry 0; callers that need another one look it up again.
    ObjectSubEntryCore& addEntry(const std::vector<T>& types) {
        ObjectEntryCore& entry =
            od.createObjectEntry(INDEX, "Record", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown);
        for (T type : types) {
            entry.addSubEntry("", type, Sdo::ReadWrite, Pdo::TxRx);
        }
        return *entry.findSubEntry(0);
    }

    // Declared before od so that it is built first and destroyed last, because od keeps its
    // address in the comm descriptor.
    kvtest::ScriptedAccessor device;
    // Binds only the handle and the accessor pointer, with no mutex; the lock test builds its own
    // dictionary that also passes the accessor's mutex.
    ObjectDictionaryCore od{CommDescriptor{DeviceHandleAccess::make(HANDLE), &device}};
};

// With no binding at all, every sub-entry access fails with InvalidState and the same text.
TEST(SubEntryAccess, UnboundDictionaryNeverReachesADevice) {
    ObjectDictionaryCore unbound;
    ObjectEntryCore& entry =
        unbound.createObjectEntry(INDEX, "", false, T::Unsigned8, ObjectCode::Var, ObjectSaveable::Unknown);
    const ObjectSubEntryCore& subEntry = entry.addSubEntry("", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx);

    const std::string text = "This is not a device object dictionary!";
    expectError(subEntry.readNumber(), KvcErrorCode::InvalidState, text);
    expectError(subEntry.readString(), KvcErrorCode::InvalidState, text);
    expectError(subEntry.readBytes(), KvcErrorCode::InvalidState, text);
    expectError(subEntry.writeNumber(1), KvcErrorCode::InvalidState, text);
    expectError(subEntry.writeBytes({1}), KvcErrorCode::InvalidState, text);

    // The look-up comes first: a missing address is 400, an existing one 601.
    expectError(unbound.readNumber(OdIndex(INDEX, 0)), KvcErrorCode::InvalidState, text);
    // A Var entry has only sub-index 0, so sub-index 1 fails the look-up before the binding is
    // checked; index 0x3000 has no entry at all, so the write fails the same way.
    expectError(unbound.readNumber(OdIndex(INDEX, 1)), KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    expectError(unbound.writeBytes(OdIndex(0x3000, 0), {1}), KvcErrorCode::ODDoesNotExist,
                "Object doesn't exist");
}

// A descriptor whose accessor pointer is null counts as no binding: the look-up succeeds, and only
// then does the access fail with InvalidState.
TEST(SubEntryAccess, BindingWithoutAccessorCountsAsUnbound) {
    ObjectDictionaryCore od(CommDescriptor{DeviceHandleAccess::make(HANDLE), nullptr});
    ObjectEntryCore& entry =
        od.createObjectEntry(INDEX, "", false, T::Unsigned8, ObjectCode::Var, ObjectSaveable::Unknown);
    entry.addSubEntry("", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx);

    expectError(od.readNumber(OdIndex(INDEX, 0)), KvcErrorCode::InvalidState,
                "This is not a device object dictionary!");
    // Nor does a look-up try to discover anything through it.
    expectError(od.getObject(OdIndex(0x6040, 0)), KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
}

TEST_F(BoundDictionary, DataTypeDecidesWhichAccessReachesTheDevice) {
    // Sub-index k of the entry has types[k].
    const std::vector<T> types = {T::VisibleString, T::Unsigned8, T::Integer64, T::Domain,
                                  T::Simple,        T::Complex,   T::Unknown,   T::OctetString};
    addEntry(types);

    // Expected routing for one type; cases[k] must line up with types[k], which the ASSERT_EQ in
    // the loop enforces.
    struct Case {
        T type;
        bool number;  // readNumber and writeNumber go to the device
        bool string;  // readString goes to the device
    };
    const Case cases[] = {
        {T::VisibleString, false, true}, {T::Unsigned8, true, false}, {T::Integer64, true, false},
        {T::Domain, false, false},       {T::Simple, false, false},   {T::Complex, false, false},
        {T::Unknown, false, false},      {T::OctetString, false, false},
    };
    for (uint8_t k = 0; k < types.size(); ++k) {
        const Case& c = cases[k];
        ASSERT_EQ(c.type, types[k]);
        SCOPED_TRACE(OdTypesHelper::objectEntryDataTypeToString(c.type) + " at " + std::to_string(k));
        const OdIndex at(INDEX, k);
        // Every kind of answer is scripted at every sub-index, so a call forwarded by mistake
        // would succeed where an error is expected and would also add an extra entry to the call
        // log.
        device.answerNumber(INDEX, k, 42);
        device.answerString(INDEX, k, "text");
        device.answerBytes(INDEX, k, {1, 2});

        // Snapshot of the call log; the differences below count only the calls made in this
        // iteration.
        const size_t before = device.calls.size();
        const ResultInt number = od.readNumber(at);
        const ResultVoid written = od.writeNumber(at, 7);
        const ResultString text = od.readString(at);
        if (c.number) {
            EXPECT_FALSE(number.hasError());
            EXPECT_EQ(number.getResult(), 42);
            EXPECT_FALSE(written.hasError());
        } else {
            expectError(number, KvcErrorCode::TypeMismatch, "Data type is not numeric");
            // Refused results still carry a value: 0 for numbers and an empty string for strings.
            EXPECT_EQ(number.getResult(), 0);
            expectError(written, KvcErrorCode::TypeMismatch, "Data type is not numeric");
        }
        if (c.string) {
            EXPECT_EQ(text.getResult(), "text");
        } else {
            expectError(text, KvcErrorCode::TypeMismatch, "Data type is not string");
            EXPECT_EQ(text.getResult(), "");
        }
        // Numeric types add one readNumber and one writeNumber, and VisibleString adds one
        // readString. For example, Unsigned8 gives 2*1+0 = 2, VisibleString gives 0+1 = 1, and
        // Domain gives 0.
        EXPECT_EQ(device.calls.size() - before, 2u * c.number + c.string);

        // Raw bytes go to the device whatever the type.
        EXPECT_EQ(od.readBytes(at).getResult(), (std::vector<uint8_t>{1, 2}));
        EXPECT_FALSE(od.writeBytes(at, {3}).hasError());
        // readBytes and writeBytes add two calls for every type; for Integer64 the total is 2+0+2
        // = 4.
        EXPECT_EQ(device.calls.size() - before, 2u * c.number + c.string + 2u);
    }
}

// writeNumber forwards the index, sub-index, handle and value, together with a bit length taken
// from the sub-entry's type: 8, 16, 32, 40 and 64 for the five types here.
TEST_F(BoundDictionary, SendsTheAddressHandleAndBitLength) {
    addEntry({T::Unsigned8, T::Integer16, T::Unsigned32, T::Unsigned40, T::Integer64});
    const unsigned bits[] = {8, 16, 32, 40, 64};
    for (uint8_t k = 0; k < 5; ++k) {
        // Each sub-index gets a distinct negative value, from -3 at sub-index 0 down to -7 at
        // sub-index 4, and the recorded call must hold it unchanged.
        ASSERT_FALSE(od.writeNumber(OdIndex(INDEX, k), -3 - k).hasError());
        const auto& call = device.calls.back();
        EXPECT_EQ(call.operation, "writeNumber");
        EXPECT_EQ(call.index, INDEX);
        EXPECT_EQ(call.subIndex, k);
        EXPECT_EQ(call.handle, HANDLE);
        EXPECT_EQ(call.value, -3 - k);
        EXPECT_EQ(call.bitLength, bits[k]);
    }

    // Access through the sub-entry takes the same path: the recorded call holds sub-index 2 and
    // the bytes as given.
    ASSERT_FALSE(od.findEntry(INDEX)->findSubEntry(2)->writeBytes({9, 8}).hasError());
    EXPECT_EQ(device.calls.back().operation, "writeBytes");
    EXPECT_EQ(device.calls.back().subIndex, 2);
    EXPECT_EQ(device.calls.back().data, (std::vector<uint8_t>{9, 8}));
}

// Sub-index 255 is set through setSubEntry255 rather than addSubEntry, yet a dictionary read at
// 255 must still reach the device exactly once.
TEST_F(BoundDictionary, StructureSubEntryIsReadAtSubIndex255) {
    addEntry({T::Unsigned8});
    od.findEntry(INDEX)->setSubEntry255("", T::Unsigned32, Sdo::ReadOnly, Pdo::No);
    device.answerNumber(INDEX, 255, 0x0909);

    const ResultInt value = od.readNumber(OdIndex(INDEX, 255));
    EXPECT_EQ(value.getResult(), 0x0909);
    ASSERT_EQ(device.count(), 1u);
    EXPECT_EQ(device.calls[0].subIndex, 255);
}

// A device failure is returned as is: the scripted read failure keeps its code, extended code and
// text, and the injected write result comes back unchanged.
TEST_F(BoundDictionary, PassesTheDevicesFailuresThroughUnchanged) {
    addEntry({T::Unsigned16});
    device.failNumber(INDEX, 0, 0x06010002);
    const ResultInt read = od.readNumber(OdIndex(INDEX, 0));
    EXPECT_EQ(read.getErrorCode(), KvcErrorCode::CommunicationError);
    EXPECT_EQ(read.getExErrorCode(), 0x06010002u);
    EXPECT_EQ(read.getError(), "scripted failure");

    device.failWrites(ResultVoid(KvcErrorCode::InvalidArgument, "Invalid value"));
    const ResultVoid write = od.writeNumber(OdIndex(INDEX, 0), 70000);
    expectError(write, KvcErrorCode::InvalidArgument, "Invalid value");
    // The failing write reached the device once and was not retried.
    EXPECT_EQ(device.count("writeNumber"), 1u);
}

// A dictionary its device let go (the device was removed, or holds another
// dictionary now) may still be held by someone; its reads and writes reach no
// device, even one its handle still names, while what it holds of its own
// answers as before.
TEST_F(BoundDictionary, ADictionaryItsDeviceLetGoReachesNoDevice) {
    addEntry({T::Unsigned16, T::VisibleString});
    device.answerNumber(INDEX, 0, 42);
    device.answerString(INDEX, 1, "text");
    // The answer at 0x6040 would let a look-up through the device succeed; the empty call log
    // below shows that none was tried.
    device.answerNumber(0x6040, 255, 0x0707);
    // Detaches od from the device while it keeps its entries and its handle.
    od.leaveDevice();

    const std::string gone = "Object doesn't exist";
    const ObjectSubEntryCore& number = *od.findEntry(INDEX)->findSubEntry(0);
    const ObjectSubEntryCore& text = *od.findEntry(INDEX)->findSubEntry(1);
    expectError(number.readNumber(), KvcErrorCode::ODDoesNotExist, gone);
    expectError(number.writeNumber(1), KvcErrorCode::ODDoesNotExist, gone);
    expectError(number.readBytes(), KvcErrorCode::ODDoesNotExist, gone);
    expectError(number.writeBytes({1}), KvcErrorCode::ODDoesNotExist, gone);
    expectError(text.readString(), KvcErrorCode::ODDoesNotExist, gone);
    expectError(od.readNumber(OdIndex(INDEX, 0)), KvcErrorCode::ODDoesNotExist, gone);
    expectError(od.readString(OdIndex(INDEX, 1)), KvcErrorCode::ODDoesNotExist, gone);
    expectError(od.getObject(OdIndex(0x6040, 0)), KvcErrorCode::ODDoesNotExist, gone);
    EXPECT_TRUE(device.calls.empty());

    // Checks made locally still run: the type mismatch is reported instead of the missing device,
    // and existing entries are still found.
    expectError(text.readNumber(), KvcErrorCode::TypeMismatch, "Data type is not numeric");
    EXPECT_FALSE(od.getObject(OdIndex(INDEX, 1)).hasError());
    EXPECT_EQ(DeviceHandleAccess::value(od.getDeviceHandle().getResult()), HANDLE);
}

// The device lets its dictionary go under the accessor's lock; a read that
// waits for that lock meanwhile must not reach the device once it has it.
TEST(SubEntryAccess, ARemovalUnderTheAccessorsLockIsSeenByAReadWaitingForIt) {
    kvtest::ScriptedAccessor device;
    device.answerNumber(INDEX, 0, 42);
    // This binding also passes the accessor's mutex, so the read below has to take that lock
    // before it can reach the device.
    ObjectDictionaryCore od(CommDescriptor{DeviceHandleAccess::make(HANDLE), &device, &device.mutex});
    od.createObjectEntry(INDEX, "", false, T::Unsigned8, ObjectCode::Var, ObjectSaveable::Unknown)
        .addSubEntry("", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx);

    // Written by the reader thread and read only after join.
    ResultInt read(0);
    {
        // The lock is taken before the reader starts, so readNumber blocks on it.
        std::unique_lock<std::recursive_timed_mutex> removal(device.mutex);
        std::thread reader([&] { read = od.readNumber(OdIndex(INDEX, 0)); });
        // Gives the reader time to start waiting; a slower reader would find the dictionary
        // already detached and still pass, so the sleep makes the waiting case likely but not
        // certain.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Detaching while the lock is held means that the reader, once it gets the lock, must
        // re-check the binding rather than rely on a check made earlier.
        od.leaveDevice();
        removal.unlock();
        reader.join();
    }
    expectError(read, KvcErrorCode::ODDoesNotExist, "Object doesn't exist");
    EXPECT_TRUE(device.calls.empty());
}

// Default texts parse like strtoll with base 0: leading blanks and a sign are allowed, 0x or 0X
// means hex, a leading 0 means octal, and trailing text is ignored. So "010" gives 8 and "16abc"
// gives 16, while "9223372036854775808", one above INT64_MAX, fails like text with no digits.
TEST(SubEntryDefaults, NumericDefaultsReadLikeStrtollWithBase0) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0x10", true, 16},        {"010", true, 8},  {" 16", true, 16},    {"16abc", true, 16},
        {"-1", true, -1},          {"0X1f", true, 31}, {"+5", true, 5},
        {"-9223372036854775808", true, INT64_MIN},    {"9223372036854775807", true, INT64_MAX},
        {"abc", false, 0},         {"", false, 0},     {"99999999999999999999", false, 0},
        {"9223372036854775808", false, 0},
    };
    ObjectDictionaryCore od;
    ObjectEntryCore& entry =
        od.createObjectEntry(INDEX, "", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("default '") + c.text + "'");
        // A fresh sub-entry for each case, so the key DevA holds only this case's text and the
        // test does not depend on what adding a key twice would do.
        ObjectSubEntryCore& subEntry = entry.addSubEntry("", T::Integer32, Sdo::ReadWrite, Pdo::TxRx);
        subEntry.addDefaultValue("DevA", c.text);

        // errno is set beforehand to a value that no successful parse sets, to show that a success
        // leaves it untouched.
        errno = EDOM;
        const ResultInt value = subEntry.getDefaultValueAsNumeric("DevA");
        if (c.ok) {
            EXPECT_FALSE(value.hasError());
            EXPECT_EQ(value.getResult(), c.value);
            EXPECT_EQ(errno, EDOM) << "errno is kept unless the conversion sets it";
        } else {
            expectError(value, KvcErrorCode::GeneralError, "stoll");
            EXPECT_EQ(value.getResult(), 0);
        }
        // Whatever the numeric outcome, the string accessor returns the stored text verbatim.
        EXPECT_EQ(subEntry.getDefaultValueAsString("DevA").getResult(), c.text);
    }
}

// Keys are matched exactly: "" and "DevA" are separate entries, and an absent key fails with
// InvalidArgument.
TEST(SubEntryDefaults, MissingKeysAndTypesWithoutNumbers) {
    ObjectDictionaryCore od;
    ObjectEntryCore& entry =
        od.createObjectEntry(INDEX, "", false, T::Complex, ObjectCode::Record, ObjectSaveable::Unknown);
    entry.addSubEntry("", T::Unsigned8, Sdo::ReadWrite, Pdo::TxRx);
    entry.addSubEntry("", T::VisibleString, Sdo::ReadWrite, Pdo::TxRx);
    ObjectSubEntryCore& number = *entry.findSubEntry(0);
    number.addDefaultValue("", "5");
    number.addDefaultValue("DevA", "6");
    ObjectSubEntryCore& text = *entry.findSubEntry(1);
    text.addDefaultValue("", "7");

    EXPECT_EQ(number.getDefaultValueAsNumeric("").getResult(), 5);
    EXPECT_EQ(number.getDefaultValueAsNumeric("DevA").getResult(), 6);
    expectError(number.getDefaultValueAsNumeric("DevB"), KvcErrorCode::InvalidArgument, "No default value");
    expectError(number.getDefaultValueAsString("DevB"), KvcErrorCode::InvalidArgument, "No default value");
    // A failed string look-up still carries an empty string as its value.
    EXPECT_EQ(number.getDefaultValueAsString("DevB").getResult(), "");
    EXPECT_EQ(number.getDefaultValueAsString("DevA").getResult(), "6");

    // The type is checked before the key.
    expectError(text.getDefaultValueAsNumeric(""), KvcErrorCode::TypeMismatch, "Type mismatch");
    // For a VisibleString sub-entry the type check fails first even for an absent key, while its
    // string default stays readable.
    expectError(text.getDefaultValueAsNumeric("DevB"), KvcErrorCode::TypeMismatch, "Type mismatch");
    EXPECT_EQ(text.getDefaultValueAsString("").getResult(), "7");
}

} // namespace
} // namespace kvc
