#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// A device in the accessor's table, from KelvoraAccessor::addDevice; valid
/// until the device is removed (a handle of a removed device is refused
/// even when its slot is used again).
//
// Slot index in the low 16 bits, the slot's generation in the high 16 bits.
// Only the accessor creates and reads it.
class KV_API DeviceHandle {
public:
    DeviceHandle() = default;
    DeviceHandle(const DeviceHandle&) = default;
    DeviceHandle& operator=(const DeviceHandle&) = default;

    /// Whether both name the same device.
    /// \param other the handle to compare with
    bool equals(const DeviceHandle& other) const { return value == other.value; }

    /// The handle's number as text, such as "0x10001".
    std::string toString() const {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
        return text;
    }

private:
    explicit DeviceHandle(uint32_t value) : value(value) {}

    uint32_t value = 0;

    friend class KelvoraAccessorCore;
    friend struct DeviceHandleAccess;
};

static_assert(sizeof(DeviceHandle) == 4, "DeviceHandle is passed to plug-ins as 32 bits");

// Lets the accessor's own helpers (and its tests) build and read handles.
struct DeviceHandleAccess {
    static DeviceHandle make(uint32_t value) { return DeviceHandle(value); }
    static uint32_t value(const DeviceHandle& handle) { return handle.value; }
};

} // namespace kvc
