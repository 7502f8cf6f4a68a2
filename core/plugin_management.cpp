#include "core/plugin_management.hpp"

#include <exception>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include "core/logger.hpp"
#include "core/path_text.hpp"
#include "core/plugin_directory_walker.hpp"

namespace kvc {

// A literal: this runs during the library's static initialisation, when the
// module-name constants of other units may not be built yet.
std::shared_ptr<spdlog::logger> PluginManagement::logger = kvlog::Logger::getLogger("kelvora_core");

namespace {

constexpr std::size_t EXPECTED_PLUGIN_COUNT = 255;

bool isExistingDirectory(const boost::filesystem::path& folder) {
    boost::system::error_code error;
    return boost::filesystem::is_directory(folder, error) && !error;
}

} // namespace

bool PluginManagement::denyLoadingDllFromPath(const boost::filesystem::path& folder) const {
    return !plugins.empty() || !isExistingDirectory(folder);
}

unsigned PluginManagement::loadDllsFromFolder(const boost::filesystem::path& folder) {
    if (!plugins.empty()) {
        logger->error("Internal list of plugins should be empty at this point!");
        return 0;
    }
    // An empty folder (the library's own folder unknown) is refused here too,
    // so nothing is ever loaded from the current directory by accident.
    if (!isExistingDirectory(folder)) {
        logger->error("Given directory '{}' is not a valid path", textOfPath(folder));
        return 0;
    }
    plugins.reserve(EXPECTED_PLUGIN_COUNT);

    std::vector<boost::filesystem::path> files;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        files.push_back(entry->path());
    }
    if (error) {
        logger->error("Listing directory '{}' failed: {}", textOfPath(folder), error.message());
        return 0;
    }
    DllDirectoryWalker::removeAllNonDllFiles(files);

    std::lock_guard<std::mutex> lock(pluginsMutex);
    for (const auto& file : files) {
        logger->debug("Going to load from path {}", textOfPath(file));
        // A plug-in that throws while it is being set up is skipped like one
        // that does not load; the others still load.
        try {
            loadDll(file);
        } catch (const std::exception& e) {
            logger->error("Setting up plugin {} failed: {}", textOfPath(file), e.what());
        } catch (...) {
            logger->error("Setting up plugin {} failed", textOfPath(file));
        }
    }
    return static_cast<unsigned>(plugins.size());
}

void PluginManagement::loadDll(const boost::filesystem::path& file) {
    Plugin plugin(textOfPath(file.parent_path()), textOfPath(file.filename()));
    if (!plugin.load()) {
        return;
    }
    logger->debug("loaded library successful: {}", plugin.toString());
    const auto level = static_cast<LogLevel>(logger->level());
    logger->info("Setting default logging level \"{}\" to plugin \"{}\".", LogLevelConverter::toString(level),
                 plugin.getFileName());
    plugin.getMeta()->setLoggingLevel(level);
    plugins.push_back(std::move(plugin));
}

std::vector<BusHardwareId> PluginManagement::getBusHardwareIds() {
    busHardwareIds.clear();
    // Collected apart and stored at the end: a plug-in's callback may list
    // again while we are in here.
    std::vector<BusHardwareId> collected;
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const auto api = plugins[i].getApi();
        const auto result = api->listAvailableBusHardware();
        if (result.hasError()) {
            logger->error("Unable to get Bus Hardware Ids from: {}, error is {}", plugins[i].getFileName(),
                          result.getError());
            continue;
        }
        for (const auto& id : result.getResult()) {
            logger->trace("Adding hardware: {}", id.toString());
            collected.push_back(id);
        }
    }
    busHardwareIds = collected;
    return collected;
}

std::optional<PluginManagement::PluginInterfaces> PluginManagement::getPluginById(const BusHardwareId& id) const {
    const std::string protocol = id.getProtocol();
    for (const auto& plugin : plugins) {
        const auto name = plugin.getMeta()->getProtocolName();
        if (!name.hasError() && name.getResult().find(protocol) != std::string::npos) {
            return PluginInterfaces(plugin.getApi(), plugin.getMeta(), plugin.getOd());
        }
    }
    logger->error("Plugin not found for {}", id.toString());
    return std::nullopt;
}

template <typename Call>
void PluginManagement::forEachPlugin(const char* operation, Call call) const {
    // What one plug-in throws must not keep the others from hearing it, nor
    // leave the accessor's operation.
    for (const auto& plugin : plugins) {
        try {
            call(plugin);
        } catch (const std::exception& e) {
            logger->error("{} of plugin \"{}\" failed: {}", operation, plugin.getFileName(), e.what());
        } catch (...) {
            logger->error("{} of plugin \"{}\" failed", operation, plugin.getFileName());
        }
    }
}

void PluginManagement::setLoggingLevel(LogLevel level) {
    forEachPlugin("setLoggingLevel", [level](const Plugin& plugin) {
        logger->info("Setting logging level \"{}\" to plugin \"{}\".", LogLevelConverter::toString(level),
                     plugin.getFileName());
        plugin.getMeta()->setLoggingLevel(level);
    });
}

void PluginManagement::setLoggingCallback(KvcLoggingCallback* callback, const LogModule& module) {
    forEachPlugin("setLoggingCallback",
                  [&](const Plugin& plugin) { plugin.getMeta()->setLoggingCallback(callback, module); });
}

void PluginManagement::unsetLoggingCallback() {
    forEachPlugin("unsetLoggingCallback", [](const Plugin& plugin) { plugin.getMeta()->unsetLoggingCallback(); });
}

} // namespace kvc
