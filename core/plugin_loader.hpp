#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <spdlog/logger.h>

#include "kelvora/core/plugin_api.hpp"
#include "kelvora/core/plugin_meta.hpp"
#include "kelvora/core/plugin_od.hpp"

namespace kvc {

// Imports the three exported objects of one plug-in library. Every pointer it
// hands out keeps the library loaded until its last copy is gone.
class PluginLoader {
public:
    PluginLoader(std::shared_ptr<spdlog::logger> logger, uint32_t headerVersion)
        : logger(std::move(logger)), headerVersion(headerVersion) {}

    // Fills the three pointers, or throws std::invalid_argument naming the
    // part that failed ("Module <folder>\<file> management/working/od could
    // not be loaded." or "Wrong module header version"); pointers filled
    // before the failure stay filled.
    void loadPlugin(const boost::filesystem::path& folder, const std::string& fileName,
                    std::shared_ptr<IPluginMeta>& meta, std::shared_ptr<IPluginApi>& api,
                    std::shared_ptr<IPluginOd>& od);

    // Import one object each; false (logged) when the library or the symbol
    // cannot be loaded, leaving `out` as it was.
    bool loadMetaClass(const boost::filesystem::path& folder, const std::string& fileName,
                       std::shared_ptr<IPluginMeta>& out);
    bool loadWorkingClass(const boost::filesystem::path& folder, const std::string& fileName,
                          std::shared_ptr<IPluginApi>& out);
    bool loadOdClass(const boost::filesystem::path& folder, const std::string& fileName,
                     std::shared_ptr<IPluginOd>& out);

    // True when the meta object was built against these plug-in tables.
    bool checkForCorrectDllHeaderVersion(std::shared_ptr<IPluginMeta>& meta) const;

    // The same object, owned by a std::shared_ptr whose deleter keeps `from`
    // (and through it the library) until the last copy goes.
    template <typename T>
    static std::shared_ptr<T> toStdSharedPtr(boost::shared_ptr<T>& from) {
        return std::shared_ptr<T>(from.get(), [keep = from](T*) mutable { keep.reset(); });
    }

private:
    template <typename T>
    bool loadClass(const boost::filesystem::path& folder, const std::string& fileName, std::shared_ptr<T>& out,
                   const std::string& symbolName);

    std::shared_ptr<spdlog::logger> logger;
    uint32_t headerVersion;
};

} // namespace kvc
