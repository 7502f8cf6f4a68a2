#pragma once

#include <mutex>

#include "kelvora/core/device_handle.hpp"

namespace kvc {

class KelvoraAccessor;

// What binds a dictionary to a device: the device's handle and the accessor
// whose object operations reach it, with the lock those operations hold.
// Does not own the accessor.
struct CommDescriptor {
    DeviceHandle deviceHandle;
    KelvoraAccessor* accessor = nullptr;
    // Taken by the dictionary before its own lock when it learns entries from
    // the device; null for an accessor without one.
    std::recursive_timed_mutex* accessorLock = nullptr;
};

} // namespace kvc
