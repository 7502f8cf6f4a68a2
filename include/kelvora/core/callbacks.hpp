#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/device_id.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_types.hpp"

namespace kvc {

// Progress kinds given to callbacks; values are defined by the plug-ins.
enum class DataTransferInfo : int32_t {};
enum class BusScanInfo : int32_t {};

// Callback interfaces an application implements. Plug-ins call them on the
// thread that runs the operation (the sampler: on a thread of its choice).
class KV_API KvcCallback {
public:
    virtual ~KvcCallback() = default;
    virtual ResultVoid callback() = 0;
};

class KV_API KvcDataTransferCallback {
public:
    virtual ~KvcDataTransferCallback() = default;
    // Upload progress. An error returned to the library's own first call ends
    // the upload with that error.
    virtual ResultVoid callback(DataTransferInfo info, int data) = 0;
};

class KV_API KvcScanBusCallback {
public:
    virtual ~KvcScanBusCallback() = default;
    virtual ResultVoid callback(BusScanInfo info, const std::vector<DeviceId>& devicesFound, int data) = 0;
};

class KV_API KvcLoggingCallback {
public:
    virtual ~KvcLoggingCallback() = default;
    // One log record: the message alone, the formatted line (line end
    // included), the logger's name, the LogLevel number, milliseconds since
    // 1970-01-01 UTC and the logging thread's id. Runs on the logging thread,
    // on several threads at once, with no lock of the library's logging held;
    // it may call the accessor. Records logged on its thread while it runs are
    // written to the log but not handed to it. Once the callback is unset or
    // replaced it is not called again, and the operation waits for calls still
    // running on other threads: a call that then waits for the accessor would
    // wait for ever.
    virtual void callback(const std::string& payload, const std::string& formatted, const std::string& loggerName,
                          unsigned level, uint64_t timeSinceEpoch, size_t threadId) = 0;
};

class KV_API SamplerNotify {
public:
    virtual ~SamplerNotify() = default;
    virtual void notify(const ResultVoid& lastError, SamplerState samplerState,
                        const std::vector<SampleData>& sampleDatas, int64_t applicationData) = 0;
};

static_assert(sizeof(DataTransferInfo) == 4 && sizeof(BusScanInfo) == 4, "shared with plug-ins as 32 bits");

} // namespace kvc
