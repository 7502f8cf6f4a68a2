#pragma once

// Windows scenarios load kelvora_java.dll as a JVM does, from a folder of
// their own that holds a copy of the DLL and the scenario's plug-ins: the
// accessor is one per loaded copy and looks for plug-ins beside the DLL, so
// each scenario runs as a test program process of its own (one CTest test
// each), or loads a copy of its own from a folder of its own.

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

// The folder of one scenario, under the system's temporary folder (in a
// subfolder of the given name, when one is given): a copy of the DLL and of
// whichever plug-ins the scenario adds. Paths are UTF-8.
class WindowsScenario {
public:
    explicit WindowsScenario(const std::wstring& subfolder = L"")
        : folder(subfolder.empty() ? base.path : base.path + utf8(subfolder) + "\\") {
        if (!subfolder.empty() && !::CreateDirectoryW(wide(folder).c_str(), nullptr)) {
            throw std::runtime_error("cannot make " + folder);
        }
        copy(builtFile("KV_WINDOWS_LIBRARY"), LIBRARY_FILE_NAME);
    }

    std::string file(const std::string& name) const { return folder + name; }
    // The folder without its trailing separator, as the library names it.
    std::string path() const { return folder.substr(0, folder.size() - 1); }

    void addSimPlugin(const std::string& name = SIM_FILE) const { addBuilt("KV_WINDOWS_SIM_PLUGIN", name); }
    // A copy, named name, of the built file that variable names.
    void addBuilt(const char* variable, const std::string& name) const { copy(builtFile(variable), name); }

    // Loads the DLL copy and returns its accessor.
    kvc::KelvoraAccessor& load() {
        module = ::LoadLibraryW(wide(file(LIBRARY_FILE_NAME)).c_str());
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
        const HMODULE plugin = ::GetModuleHandleW(wide(file(name)).c_str());
        auto control = plugin != nullptr ? reinterpret_cast<SimPluginControlFunction>(
                                               ::GetProcAddress(plugin, SIM_PLUGIN_CONTROL_SYMBOL))
                                         : nullptr;
        if (control == nullptr) {
            throw std::runtime_error(name + " is not loaded");
        }
        return *control();
    }

private:
    void copy(const std::string& from, const std::string& name) const {
        if (!::CopyFileW(wide(from).c_str(), wide(file(name)).c_str(), FALSE)) {
            throw std::runtime_error("cannot copy " + from + " to " + file(name));
        }
    }

    WindowsTempFolder base;
    std::string folder;
    HMODULE module = nullptr;
};

} // namespace kvtest
