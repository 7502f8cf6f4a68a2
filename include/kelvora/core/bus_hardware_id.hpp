#pragma once

#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// One bus hardware: an adapter, a port or a network interface, as a
/// plug-in offers it (KelvoraAccessor::listAvailableBusHardware).
//
// Shared with plug-ins, so the member order and the single virtual
// destructor are fixed.
class KV_API BusHardwareId {
public:
    BusHardwareId() = default;
    BusHardwareId(const std::string& busHardware, const std::string& protocol,
                  const std::string& hardwareSpecifier, const std::string& name)
        : busHardware(busHardware), protocol(protocol), hardwareSpecifier(hardwareSpecifier), name(name) {}
    BusHardwareId(const std::string& busHardware, const std::string& protocol,
                  const std::string& hardwareSpecifier, const std::string& extraHardwareSpecifier,
                  const std::string& name)
        : busHardware(busHardware), protocol(protocol), hardwareSpecifier(hardwareSpecifier),
          extraHardwareSpecifier(extraHardwareSpecifier), name(name) {}
    BusHardwareId(const BusHardwareId&) = default;
    BusHardwareId& operator=(const BusHardwareId&) = default;
    virtual ~BusHardwareId() = default;

    /// The kind of bus hardware (the plug-ins' bus hardware texts).
    std::string getBusHardware() const { return busHardware; }
    /// The protocol spoken on it.
    std::string getProtocol() const { return protocol; }
    /// What names the hardware for its plug-in (a port, a network adapter's
    /// name).
    std::string getHardwareSpecifier() const { return hardwareSpecifier; }
    /// A second specifier some plug-ins need; empty otherwise.
    std::string getExtraHardwareSpecifier() const { return extraHardwareSpecifier; }
    /// The name to show.
    std::string getName() const { return name; }

    /// Equal when everything but the display name is equal.
    /// \param other the identifier to compare with
    bool equals(const BusHardwareId& other) const {
        return busHardware == other.busHardware && protocol == other.protocol &&
               hardwareSpecifier == other.hardwareSpecifier &&
               extraHardwareSpecifier == other.extraHardwareSpecifier;
    }

    /// A text for logs and display.
    std::string toString() const {
        std::string text = "BusHardwareId(" + name + ") [bus hardware: " + busHardware +
                           ", protocol: " + protocol + ", hardware specifier: " + hardwareSpecifier;
        if (!extraHardwareSpecifier.empty()) {
            text += ", extra hardware specifier: " + extraHardwareSpecifier;
        }
        return text + "]";
    }

private:
    std::string busHardware;
    std::string protocol;
    std::string hardwareSpecifier;
    std::string extraHardwareSpecifier;
    std::string name;

    friend struct BusHardwareIdLayout;
};

#if KV_CHECK_LAYOUT
struct BusHardwareIdLayout {
    KV_LAYOUT_CHECKS_BEGIN
    static_assert(sizeof(BusHardwareId) == 168, "BusHardwareId is shared with plug-ins");
    static_assert(offsetof(BusHardwareId, busHardware) == 8, "layout shared with plug-ins");
    static_assert(offsetof(BusHardwareId, protocol) == 40, "layout shared with plug-ins");
    static_assert(offsetof(BusHardwareId, hardwareSpecifier) == 72, "layout shared with plug-ins");
    static_assert(offsetof(BusHardwareId, extraHardwareSpecifier) == 104, "layout shared with plug-ins");
    static_assert(offsetof(BusHardwareId, name) == 136, "layout shared with plug-ins");
    KV_LAYOUT_CHECKS_END
};
#endif

} // namespace kvc
