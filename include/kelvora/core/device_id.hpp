#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kelvora/core/bus_hardware_id.hpp"

namespace kvc {

/// One device on a bus hardware, as a scan finds it
/// (KelvoraAccessor::scanDevices).
//
// Not polymorphic; layout shared with plug-ins.
class KV_API DeviceId {
public:
    DeviceId() = default;
    DeviceId(const BusHardwareId& busHardwareId, unsigned deviceId, const std::string& description)
        : busHardwareId(busHardwareId), deviceId(deviceId), description(description) {}
    DeviceId(const BusHardwareId& busHardwareId, unsigned deviceId, const std::string& description,
             const std::vector<uint8_t>& extraId, const std::string& extraStringId)
        : busHardwareId(busHardwareId), deviceId(deviceId), description(description), extraId(extraId),
          extraStringId(extraStringId) {}
    DeviceId(const DeviceId&) = default;
    DeviceId& operator=(const DeviceId&) = default;

    /// The bus hardware the device is on.
    BusHardwareId getBusHardwareId() const { return busHardwareId; }
    /// The device's number on its bus (such as its node id).
    unsigned getDeviceId() const { return deviceId; }
    /// A text describing the device, as the plug-in gives it.
    std::string getDescription() const { return description; }
    /// Further identifying bytes some plug-ins need; empty otherwise.
    std::vector<uint8_t> getExtraId() const { return extraId; }
    /// A further identifying text some plug-ins need; empty otherwise.
    std::string getExtraStringId() const { return extraStringId; }

    /// Equal when bus hardware (name ignored), number and extra ids are
    /// equal; the description plays no part.
    /// \param other the identifier to compare with
    bool equals(const DeviceId& other) const {
        return busHardwareId.equals(other.busHardwareId) && deviceId == other.deviceId &&
               extraId == other.extraId && extraStringId == other.extraStringId;
    }

    /// A text for logs and display.
    std::string toString() const {
        std::string text = "DeviceId [" + busHardwareId.toString() + ", device id: " + std::to_string(deviceId) +
                           ", description: " + description;
        if (!extraId.empty()) {
            static const char digits[] = "0123456789abcdef";
            text += ", extra id: ";
            for (uint8_t byte : extraId) {
                text += digits[byte >> 4];
                text += digits[byte & 0x0F];
            }
        }
        if (!extraStringId.empty()) {
            text += ", extra string id: " + extraStringId;
        }
        return text + "]";
    }

private:
    BusHardwareId busHardwareId;
    uint32_t deviceId = 0;
    std::string description;
    std::vector<uint8_t> extraId;
    std::string extraStringId;

    friend struct DeviceIdLayout;
};

#if KV_CHECK_LAYOUT
struct DeviceIdLayout {
    KV_LAYOUT_CHECKS_BEGIN
    static_assert(offsetof(DeviceId, busHardwareId) == 0, "layout shared with plug-ins");
    static_assert(offsetof(DeviceId, deviceId) == 168, "layout shared with plug-ins");
    static_assert(offsetof(DeviceId, description) == 176, "layout shared with plug-ins");
    static_assert(offsetof(DeviceId, extraId) == 208, "layout shared with plug-ins");
    static_assert(offsetof(DeviceId, extraStringId) == 232, "layout shared with plug-ins");
    static_assert(sizeof(DeviceId) == 264, "layout shared with plug-ins");
    KV_LAYOUT_CHECKS_END
};
#endif

} // namespace kvc
