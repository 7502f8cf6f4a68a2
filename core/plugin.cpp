/*
 * Wraps one plug-in library. The constructor only records the folder and the file name. load()
 * hands both to a PluginLoader, which fills the meta, api and od pointers. toString() reads names
 * and version through the meta object, but only after loading has succeeded.
 */
#include "core/plugin.hpp"

#include <exception>

#include "core/logger.hpp"
#include "core/path_text.hpp"
#include "core/plugin_loader.hpp"

namespace kvc {

Plugin::Plugin(const std::string& folder, const std::string& fileName)
    : folder(pathOfText(folder)), fileName(fileName), logger(kvlog::Logger::getLogger("kelvora_core")) {}

bool Plugin::load() {
    // A fresh loader is made per call and checks against PLUGIN_HEADER_VERSION; it throws at the
    // first part that fails.
    PluginLoader loader(kvlog::Logger::getLogger("kelvora_core"), PLUGIN_HEADER_VERSION);
    try {
        loader.loadPlugin(folder, fileName, meta, api, od);
        loaded = true;
        return true;
    } catch (const std::exception& e) {
        logger->debug("Loading plugin failed, Path: {}, DLL: {}, Reason: {}", textOfPath(folder), fileName, e.what());
        // Pointers filled before the failure stay set, but loaded being false keeps toString from
        // using them.
        loaded = false;
        return false;
    }
}

std::string Plugin::toString() const {
    if (!loaded) {
        return "Plugin [not loaded]";
    }
    // The payloads are taken without looking at the error: a plug-in that
    // fails to name itself shows empty names.
    return "Plugin [path: " + textOfPath(folder) + ", name: " + fileName +
           ", Version: " + std::to_string(meta->getMajorVersion()) + "." + std::to_string(meta->getMinorVersion()) +
           "." + std::to_string(meta->getPatchVersion()) + ", hardware: " + meta->getHardwareName().getResult() +
           ", protocol: " + meta->getProtocolName().getResult() + "]";
}

} // namespace kvc
