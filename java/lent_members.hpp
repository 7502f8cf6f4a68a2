#pragma once

#include <cstdint>
#include <vector>

#include "kelvora/core/device_id.hpp"
#include "kelvora/core/result.hpp"

// Java reads a few vectors in place, as the member itself lent for as long
// as its holder lives (so every read gives the same address and a change
// made through it is seen by the holder), while the C++ interface only hands
// out copies. An explicit instantiation may name a private member (access
// is not checked there), which gives the binding a pointer to it without
// widening the public headers.
namespace kvjava {

template <typename Tag, typename Tag::Type Member>
struct LentMember {
    friend typename Tag::Type memberOf(Tag) { return Member; }
};

struct DeviceIdExtraId {
    using Type = std::vector<uint8_t> kvc::DeviceId::*;
    friend Type memberOf(DeviceIdExtraId);
};
struct ProfinetDevicesPayload {
    using Type = std::vector<kvc::ProfinetDevice> kvc::ResultProfinetDevices::*;
    friend Type memberOf(ProfinetDevicesPayload);
};
struct SampleDataPayload {
    using Type = std::vector<kvc::SampleData> kvc::ResultSampleDataArray::*;
    friend Type memberOf(SampleDataPayload);
};

template struct LentMember<DeviceIdExtraId, &kvc::DeviceId::extraId>;
template struct LentMember<ProfinetDevicesPayload, &kvc::ResultProfinetDevices::result>;
template struct LentMember<SampleDataPayload, &kvc::ResultSampleDataArray::result>;

inline std::vector<uint8_t>& lentExtraId(kvc::DeviceId& id) {
    return id.*memberOf(DeviceIdExtraId{});
}
inline std::vector<kvc::ProfinetDevice>& lentPayload(kvc::ResultProfinetDevices& result) {
    return result.*memberOf(ProfinetDevicesPayload{});
}
inline std::vector<kvc::SampleData>& lentPayload(kvc::ResultSampleDataArray& result) {
    return result.*memberOf(SampleDataPayload{});
}

} // namespace kvjava
