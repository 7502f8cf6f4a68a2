#pragma once

// Windows scenarios load kelvora_java.dll as a JVM does, from a folder of
// their own that holds a copy of the DLL and the scenario's plug-ins: the
// accessor is one per process and looks for plug-ins beside the DLL, so each
// scenario runs as a test program process of its own (one CTest test each).

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "kelvora/core/kelvora_accessor.hpp"
#include "sim_plugin/sim_plugin_control.hpp"
#include "windows_test_support.hpp"

namespace kvtest {

inline const char* const LIBRARY_FILE_NAME = "kelvora_java.dll";
inline const char* const SIM_FILE = "kelvoram_sim.dll";

// Where the build put the DLL and the simulated plug-in; the test's
// environment names them.
inline std::string builtFile(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) {
        throw std::runtime_error(std::string(variable) + " is not set");
    }
    return path;
}

// The folder of one scenario, under the system's temporary folder: a copy
// of the DLL and of whichever plug-ins the scenario adds.
class WindowsScenario {
public:
    WindowsScenario() {
        const std::string library = builtFile("KV_WINDOWS_LIBRARY");
        if (!::CopyFileA(library.c_str(), file(LIBRARY_FILE_NAME).c_str(), FALSE)) {
            throw std::runtime_error("cannot copy " + library);
        }
    }

    std::string file(const std::string& name) const { return folder / name; }
    // The folder without its trailing separator, as the library names it.
    std::string path() const { return folder.path.substr(0, folder.path.size() - 1); }

    void addSimPlugin(const std::string& name = SIM_FILE) const {
        const std::string plugin = builtFile("KV_WINDOWS_SIM_PLUGIN");
        if (!::CopyFileA(plugin.c_str(), file(name).c_str(), FALSE)) {
            throw std::runtime_error("cannot copy " + plugin);
        }
    }

    // Loads the DLL copy and returns its accessor.
    kvc::KelvoraAccessor& load() {
        module = ::LoadLibraryA(file(LIBRARY_FILE_NAME).c_str());
        if (module == nullptr) {
            throw std::runtime_error("cannot load the library: error " + std::to_string(::GetLastError()));
        }
        using GetAccessor = kvc::KelvoraAccessor* (*)();
        auto get = reinterpret_cast<GetAccessor>(::GetProcAddress(module, "getKelvoraAccessor"));
        if (get == nullptr || get() == nullptr) {
            throw std::runtime_error("the library hands out no accessor");
        }
        return *get();
    }

    HMODULE library() const { return module; }

    // The control of a plug-in copy the library has loaded.
    kvsim::Control& sim(const std::string& name = SIM_FILE) const {
        const HMODULE plugin = ::GetModuleHandleA(file(name).c_str());
        auto control = plugin != nullptr ? reinterpret_cast<SimPluginControlFunction>(
                                               ::GetProcAddress(plugin, SIM_PLUGIN_CONTROL_SYMBOL))
                                         : nullptr;
        if (control == nullptr) {
            throw std::runtime_error(name + " is not loaded");
        }
        return *control();
    }

private:
    WindowsTempFolder folder;
    HMODULE module = nullptr;
};

} // namespace kvtest
