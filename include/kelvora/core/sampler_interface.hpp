#pragma once

#include <cstdint>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_types.hpp"

namespace kvc {

// A device's sampler. The accessor's facade and every plug-in's sampler
// implement this table; its order is shared with the plug-ins.
class KV_API SamplerInterface {
public:
    virtual ~SamplerInterface() = default;
    virtual ResultVoid configure(const DeviceHandle deviceHandle, const SamplerConfiguration& samplerConfiguration) = 0;
    virtual ResultVoid start(const DeviceHandle deviceHandle, SamplerNotify* samplerNotify,
                             int64_t applicationData) = 0;
    virtual ResultSampleDataArray getData(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid stop(const DeviceHandle deviceHandle) = 0;
    virtual ResultSamplerState getState(const DeviceHandle deviceHandle) = 0;
    virtual ResultVoid getLastError(const DeviceHandle deviceHandle) = 0;
};

} // namespace kvc
