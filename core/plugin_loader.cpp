#include "core/plugin_loader.hpp"

#include <exception>
#include <stdexcept>

#include <boost/dll/shared_library.hpp>
#include <boost/make_shared.hpp>

#include "core/path_text.hpp"

namespace kvc {

namespace {

// The texts join folder and file with a backslash on every system, so logs
// read the same whichever build wrote them.
std::invalid_argument moduleFailure(const boost::filesystem::path& folder, const std::string& fileName,
                                    const char* part) {
    return std::invalid_argument("Module " + textOfPath(folder) + "\\" + fileName + " " + part +
                                 " could not be loaded.");
}

} // namespace

void PluginLoader::loadPlugin(const boost::filesystem::path& folder, const std::string& fileName,
                              std::shared_ptr<IPluginMeta>& meta, std::shared_ptr<IPluginApi>& api,
                              std::shared_ptr<IPluginOd>& od) {
    if (!loadMetaClass(folder, fileName, meta)) {
        throw moduleFailure(folder, fileName, "management");
    }
    if (!checkForCorrectDllHeaderVersion(meta)) {
        throw std::invalid_argument("Wrong module header version");
    }
    if (!loadWorkingClass(folder, fileName, api)) {
        throw moduleFailure(folder, fileName, "working");
    }
    if (!loadOdClass(folder, fileName, od)) {
        throw moduleFailure(folder, fileName, "od");
    }
}

bool PluginLoader::loadMetaClass(const boost::filesystem::path& folder, const std::string& fileName,
                                 std::shared_ptr<IPluginMeta>& out) {
    return loadClass(folder, fileName, out, PLUGIN_META_SYMBOL);
}

bool PluginLoader::loadWorkingClass(const boost::filesystem::path& folder, const std::string& fileName,
                                    std::shared_ptr<IPluginApi>& out) {
    return loadClass(folder, fileName, out, PLUGIN_API_SYMBOL);
}

bool PluginLoader::loadOdClass(const boost::filesystem::path& folder, const std::string& fileName,
                               std::shared_ptr<IPluginOd>& out) {
    return loadClass(folder, fileName, out, PLUGIN_OD_SYMBOL);
}

bool PluginLoader::checkForCorrectDllHeaderVersion(std::shared_ptr<IPluginMeta>& meta) const {
    return meta && meta->headerVersion == headerVersion;
}

template <typename T>
bool PluginLoader::loadClass(const boost::filesystem::path& folder, const std::string& fileName,
                             std::shared_ptr<T>& out, const std::string& symbolName) {
    logger->debug("Loading class {} of plugin {}", symbolName, fileName);
    // The file named when the load fails: the system's text may name only
    // what it missed (a DLL the plug-in imports, say), not the plug-in.
    std::string fileText = fileName;
    try {
        boost::filesystem::path joined = folder / pathOfText(fileName);
        // Windows looks for the DLLs a library imports beside the program
        // (java.exe, say), not beside the library, unless told to look in
        // the folder of the library's full path first: a plug-in's own DLLs
        // are placed beside it. That folder is read from the path only with
        // backslashes in it. Elsewhere the path stays as it is.
        joined.make_preferred();
        fileText = textOfPath(joined);
        // Through the native text: Boost.DLL may be configured for either
        // path type, and both are made from it without a conversion.
        const boost::dll::fs::path file(joined.native());
        // Each import loads the library again; the system counts the loads
        // of one file, so the image goes only when every import has gone.
        auto library = boost::make_shared<boost::dll::shared_library>(
            file, boost::dll::load_mode::append_decorations | boost::dll::load_mode::load_with_altered_search_path);
        T& object = library->get<T>(symbolName);
        boost::shared_ptr<T> owner(library, &object);
        out = toStdSharedPtr(owner);
        return true;
    } catch (const std::exception& e) {
        // The system's text first, as it always stood; the file after it.
        logger->error("Error loading Plugin: {} (file: {})", e.what(), fileText);
        return false;
    }
}

} // namespace kvc
