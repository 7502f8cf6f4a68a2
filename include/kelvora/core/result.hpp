#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/export.hpp"
#include "kelvora/core/kvc_error_code.hpp"
#include "kelvora/core/profinet_device.hpp"
#include "kelvora/core/sampler_types.hpp"

namespace kvc {

/// A device's connection state; the values are defined by the plug-ins.
enum class ConnectionState : int32_t {};

/// The outcome of every operation that can fail: an error code (Success
/// when it did not), an extended code (the system's or the device's own
/// number, 0 when there is none) and an error text, and in each subclass the
/// operation's value (getResult), which holds its empty value when there is
/// an error.
//
// Plug-ins build these and return them by value, so the layout (payload at
// 48) is part of their interface.
class KV_API Result {
public:
    virtual ~Result() = 0;

    /// True exactly when the code is not Success; the text plays no part.
    bool hasError() const { return errorCode != KvcErrorCode::Success; }
    /// The error text; empty on success.
    std::string getError() const { return errorString; }
    /// The error code: Success, one of the library's codes, or a plug-in's
    /// own number.
    KvcErrorCode getErrorCode() const { return errorCode; }
    /// The extended code: the system's or the device's own error number, 0
    /// when there is none.
    unsigned getExErrorCode() const { return exErrorCode; }

protected:
    Result() = default;
    explicit Result(const std::string& errorText) : errorString(errorText), errorCode(KvcErrorCode::GeneralError) {}
    Result(KvcErrorCode code, const std::string& errorText) : errorString(errorText), errorCode(code) {}
    Result(KvcErrorCode code, unsigned exCode, const std::string& errorText)
        : errorString(errorText), errorCode(code), exErrorCode(exCode) {}
    Result(const Result&) = default;
    Result& operator=(const Result&) = default;

private:
    std::string errorString;
    KvcErrorCode errorCode = KvcErrorCode::Success;
    uint32_t exErrorCode = 0;

    friend struct ResultLayout;
};

inline Result::~Result() = default;

// Common shape of the subclasses that carry a value payload.
#define KV_RESULT_ERROR_FORMS(Class)                                                              \
    explicit Class(const std::string& errorText) : Result(errorText), result() {}                  \
    Class(KvcErrorCode code, const std::string& errorText) : Result(code, errorText), result() {}   \
    Class(KvcErrorCode code, unsigned exCode, const std::string& errorText)                       \
        : Result(code, exCode, errorText), result() {}                                            \
    Class(const Result& other) : Result(other), result() {}

/// The outcome of an operation without a value.
class KV_API ResultVoid : public Result {
public:
    /// Success: what a callback returns to go on.
    ResultVoid() = default;
    /// An error with code GeneralError.
    /// \param errorText the error text
    explicit ResultVoid(const std::string& errorText) : Result(errorText) {}
    /// An error.
    /// \param code the error code
    /// \param errorText the error text
    ResultVoid(KvcErrorCode code, const std::string& errorText) : Result(code, errorText) {}
    /// An error with an extended code.
    /// \param code the error code
    /// \param exCode the extended code
    /// \param errorText the error text
    ResultVoid(KvcErrorCode code, unsigned exCode, const std::string& errorText) : Result(code, exCode, errorText) {}
    /// The error (or success) of another result, without its value.
    /// \param other the result
    ResultVoid(const Result& other) : Result(other) {}
    ResultVoid(const ResultVoid& other) = default;
    ResultVoid& operator=(const ResultVoid&) = default;
};

/// The outcome of an operation that gives a number.
class KV_API ResultInt : public Result {
public:
    ResultInt(int64_t result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultInt)
    ResultInt(const ResultInt& other) = default;
    ResultInt& operator=(const ResultInt&) = default;
    /// The number; 0 for an error.
    int64_t getResult() const { return result; }

private:
    int64_t result;
};

/// The outcome of an operation that gives a text.
class KV_API ResultString : public Result {
public:
    /// With isError true the text is the error text (code GeneralError) and
    /// the payload stays empty; otherwise the text is the payload.
    ResultString(const std::string& text, bool isError)
        : Result(isError ? KvcErrorCode::GeneralError : KvcErrorCode::Success, isError ? text : std::string()),
          result(isError ? std::string() : text) {}
    ResultString(KvcErrorCode code, const std::string& errorText) : Result(code, errorText), result() {}
    ResultString(KvcErrorCode code, unsigned exCode, const std::string& errorText)
        : Result(code, exCode, errorText), result() {}
    ResultString(const Result& other) : Result(other), result() {}
    ResultString(const ResultString& other) = default;
    ResultString& operator=(const ResultString&) = default;
    /// The text; empty for an error.
    std::string getResult() const { return result; }

private:
    std::string result;
};

/// The outcome of an operation that gives numbers.
class KV_API ResultArrayInt : public Result {
public:
    ResultArrayInt(const std::vector<int64_t>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultArrayInt)
    ResultArrayInt(const ResultArrayInt& other) = default;
    ResultArrayInt& operator=(const ResultArrayInt&) = default;
    /// The numbers (a copy); empty for an error.
    std::vector<int64_t> getResult() const { return result; }

private:
    std::vector<int64_t> result;
};

/// The outcome of an operation that gives bytes.
class KV_API ResultArrayByte : public Result {
public:
    ResultArrayByte(const std::vector<uint8_t>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultArrayByte)
    ResultArrayByte(const ResultArrayByte& other) = default;
    ResultArrayByte& operator=(const ResultArrayByte&) = default;
    /// The bytes (a copy); empty for an error.
    std::vector<uint8_t> getResult() const { return result; }

private:
    std::vector<uint8_t> result;
};

/// The outcome of listing bus hardware.
class KV_API ResultBusHwIds : public Result {
public:
    ResultBusHwIds(const std::vector<BusHardwareId>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultBusHwIds)
    ResultBusHwIds(const ResultBusHwIds& other) = default;
    ResultBusHwIds& operator=(const ResultBusHwIds&) = default;
    /// The bus hardware (a copy); empty for an error.
    std::vector<BusHardwareId> getResult() const { return result; }

private:
    std::vector<BusHardwareId> result;
};

/// The outcome of an operation that gives a device identifier.
class KV_API ResultDeviceId : public Result {
public:
    ResultDeviceId(const DeviceId& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultDeviceId)
    ResultDeviceId(const ResultDeviceId& other) = default;
    ResultDeviceId& operator=(const ResultDeviceId&) = default;
    /// The identifier; an empty one for an error.
    DeviceId getResult() const { return result; }

private:
    DeviceId result;
};

/// The outcome of an operation that gives device identifiers (a scan).
class KV_API ResultDeviceIds : public Result {
public:
    ResultDeviceIds(const std::vector<DeviceId>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultDeviceIds)
    ResultDeviceIds(const ResultDeviceIds& other) = default;
    ResultDeviceIds& operator=(const ResultDeviceIds&) = default;
    /// The identifiers (a copy); empty for an error.
    std::vector<DeviceId> getResult() const { return result; }

private:
    std::vector<DeviceId> result;
};

/// The outcome of an operation that gives a device handle.
class KV_API ResultDeviceHandle : public Result {
public:
    ResultDeviceHandle(const DeviceHandle& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultDeviceHandle)
    ResultDeviceHandle(const ResultDeviceHandle& other) = default;
    ResultDeviceHandle& operator=(const ResultDeviceHandle&) = default;
    /// The handle; one that is valid for no device for an error.
    DeviceHandle getResult() const { return result; }

private:
    DeviceHandle result;
};

/// The outcome of a connection-state query.
class KV_API ResultConnectionState : public Result {
public:
    ResultConnectionState(ConnectionState result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultConnectionState)
    ResultConnectionState(const ResultConnectionState& other) = default;
    ResultConnectionState& operator=(const ResultConnectionState&) = default;
    /// The state (the values are the plug-in's); 0 for an error.
    ConnectionState getResult() const { return result; }

private:
    ConnectionState result;
};

/// The outcome of a Profinet DCP scan.
class KV_API ResultProfinetDevices : public Result {
public:
    ResultProfinetDevices(const std::vector<ProfinetDevice>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultProfinetDevices)
    ResultProfinetDevices(const ResultProfinetDevices& other) = default;
    ResultProfinetDevices& operator=(const ResultProfinetDevices&) = default;
    std::vector<ProfinetDevice> getResult() const { return result; }

private:
    std::vector<ProfinetDevice> result;
};

/// The outcome of a sampler-state query.
class KV_API ResultSamplerState : public Result {
public:
    ResultSamplerState(SamplerState result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultSamplerState)
    ResultSamplerState(const ResultSamplerState& other) : Result(other), result(other.result) {}
    ResultSamplerState& operator=(const ResultSamplerState&) = default;
    /// The state (the values are the plug-in's); 0 for an error.
    SamplerState getResult() const { return result; }

private:
    SamplerState result;
};

/// The outcome of fetching samples.
class KV_API ResultSampleDataArray : public Result {
public:
    ResultSampleDataArray() : result() {}
    ResultSampleDataArray(const std::vector<SampleData>& result) : result(result) {}
    KV_RESULT_ERROR_FORMS(ResultSampleDataArray)
    ResultSampleDataArray(const ResultSampleDataArray& other) : Result(other), result(other.result) {}
    ResultSampleDataArray& operator=(const ResultSampleDataArray&) = default;
    std::vector<SampleData> getResult() const { return result; }

private:
    std::vector<SampleData> result;
};

#undef KV_RESULT_ERROR_FORMS

#if KV_CHECK_LAYOUT
struct ResultLayout {
    KV_LAYOUT_CHECKS_BEGIN
    static_assert(offsetof(Result, errorString) == 8, "layout shared with plug-ins");
    static_assert(offsetof(Result, errorCode) == 40, "layout shared with plug-ins");
    static_assert(offsetof(Result, exErrorCode) == 44, "layout shared with plug-ins");
    static_assert(sizeof(Result) == 48, "payload of every result starts at 48");
    static_assert(sizeof(ResultInt) == 56, "payload at 48");
    static_assert(sizeof(ResultString) == 80, "payload at 48");
    static_assert(sizeof(ResultDeviceId) == 48 + sizeof(DeviceId), "payload at 48");
    KV_LAYOUT_CHECKS_END
};
#endif

} // namespace kvc

// The three results that refer to dictionary objects live with the facades.
#include "kelvora/core/object_dictionary.hpp"
