#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <spdlog/logger.h>

#include "core/plugin.hpp"
#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/log_types.hpp"

namespace kvc {

// The loaded protocol plug-ins, in the order the folder listed them. Plug-ins
// are loaded once per process; the list never shrinks, so the plug-ins stay
// loaded for good.
class PluginManagement {
public:
    using PluginInterfaces =
        std::tuple<std::shared_ptr<IPluginApi>, std::shared_ptr<IPluginMeta>, std::shared_ptr<IPluginOd>>;

    PluginManagement() = default;
    PluginManagement(const PluginManagement&) = delete;
    PluginManagement& operator=(const PluginManagement&) = delete;

    // Loads every plug-in file directly in `folder` (not below it) and returns
    // how many plug-ins are listed afterwards. 0 without loading anything when
    // plug-ins are already listed or the folder is not a readable directory
    // (logged at error level). Never throws.
    unsigned loadDllsFromFolder(const boost::filesystem::path& folder);

    // Loads one file and lists it when it is a good plug-in; a bad one is
    // logged and dropped.
    void loadDll(const boost::filesystem::path& file);

    // Every plug-in's bus hardware, concatenated in plug-in order; a plug-in
    // whose listing fails is logged and left out.
    std::vector<BusHardwareId> getBusHardwareIds();

    // The first plug-in whose protocol name contains the id's protocol text;
    // nothing (logged at error level) when none does.
    std::optional<PluginInterfaces> getPluginById(const BusHardwareId& id) const;

    // Hand level and callback on to every plug-in; what a plug-in throws is
    // logged and the next plug-in is served.
    void setLoggingLevel(LogLevel level);
    void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& module);
    void unsetLoggingCallback();

    // True when plug-ins are already listed or `folder` is not an existing
    // directory.
    bool denyLoadingDllFromPath(const boost::filesystem::path& folder) const;

    static std::shared_ptr<spdlog::logger> logger;

private:
    template <typename Call>
    void forEachPlugin(const char* operation, Call call) const;

    std::vector<Plugin> plugins;
    std::vector<BusHardwareId> busHardwareIds;
    std::mutex pluginsMutex;
};

} // namespace kvc
