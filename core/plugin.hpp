#pragma once

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <spdlog/logger.h>

#include "kelvora/core/plugin_api.hpp"
#include "kelvora/core/plugin_meta.hpp"
#include "kelvora/core/plugin_od.hpp"

namespace kvc {

// One protocol plug-in library and its three imported objects.
class Plugin {
public:
    Plugin(const std::string& folder, const std::string& fileName);

    // Imports the three objects; false (logged at debug level with the
    // reason) when the library, a symbol or the header version is wrong.
    bool load();

    // "Plugin [not loaded]", or path, name, version, hardware and protocol.
    std::string toString() const;

    const boost::filesystem::path& getFolder() const { return folder; }
    const std::string& getFileName() const { return fileName; }
    const std::shared_ptr<IPluginMeta>& getMeta() const { return meta; }
    const std::shared_ptr<IPluginApi>& getApi() const { return api; }
    const std::shared_ptr<IPluginOd>& getOd() const { return od; }
    bool isLoaded() const { return loaded; }

private:
    boost::filesystem::path folder;
    std::string fileName;
    std::shared_ptr<IPluginMeta> meta;
    std::shared_ptr<IPluginApi> api;
    std::shared_ptr<IPluginOd> od;
    bool loaded = false;
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
