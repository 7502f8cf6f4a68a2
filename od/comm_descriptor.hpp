#pragma once

#include "kelvora/core/device_handle.hpp"

namespace kvc {

class KelvoraAccessor;

// What binds a dictionary to a device: the device's handle and the accessor
// whose object operations reach it. Does not own the accessor.
struct CommDescriptor {
    DeviceHandle deviceHandle;
    KelvoraAccessor* accessor = nullptr;
};

} // namespace kvc
