#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/plugin_api.hpp"
#include "kelvora/core/plugin_meta.hpp"
#include "kelvora/core/plugin_od.hpp"

namespace kvc {

// One open bus hardware: its id, the options it was opened with, the plug-in
// serving it and how many users have it open. Holding the plug-in's pointers
// keeps the plug-in library loaded while the record exists.
class OpenBusHardwareReference {
public:
    // Counter 0; the options' map is copied, the pointers shared.
    OpenBusHardwareReference(const BusHardwareId& id, const BusHardwareOptions& options,
                             const std::shared_ptr<IPluginApi>& api, const std::shared_ptr<IPluginMeta>& meta,
                             const std::shared_ptr<IPluginOd>& od);
    // A copy gets its own counter, starting at the source's present value.
    OpenBusHardwareReference(const OpenBusHardwareReference& other);
    // Takes the map and the pointers; the source keeps its id and counter.
    OpenBusHardwareReference(OpenBusHardwareReference&& other) noexcept;
    OpenBusHardwareReference& operator=(const OpenBusHardwareReference& other);
    OpenBusHardwareReference& operator=(OpenBusHardwareReference&& other) noexcept;
    virtual ~OpenBusHardwareReference() = default;

    // Exchanges everything, counters included.
    void swap(OpenBusHardwareReference& other) noexcept;

    OpenBusHardwareReference& operator++();
    // Never goes below 0.
    OpenBusHardwareReference& operator--();
    // Return a copy taken before the change.
    OpenBusHardwareReference operator++(int);
    OpenBusHardwareReference operator--(int);
    unsigned getCounter() const;

    BusHardwareId getBusHardwareId() const { return busHardwareId; }
    std::map<std::string, std::string> getBusHardwareOptions() const { return options; }
    std::shared_ptr<IPluginApi> getPluginApi() const { return api; }
    std::shared_ptr<IPluginMeta> getPluginMeta() const { return meta; }
    std::shared_ptr<IPluginOd> getPluginOd() const { return od; }

    // For the accessor's hot paths, which must not copy an identifier or
    // touch a reference count per call. The plug-in objects stay valid
    // beyond the record: the plug-in list keeps every plug-in loaded for the
    // life of the process.
    bool matches(const BusHardwareId& id) const { return busHardwareId.equals(id); }
    IPluginApi& pluginApi() const { return *api; }
    IPluginOd& pluginOd() const { return *od; }

private:
    std::atomic<uint32_t> counter{0};
    BusHardwareId busHardwareId;
    std::map<std::string, std::string> options;
    std::shared_ptr<IPluginApi> api;
    std::shared_ptr<IPluginMeta> meta;
    std::shared_ptr<IPluginOd> od;
};

} // namespace kvc
