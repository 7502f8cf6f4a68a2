/*
 * Copies the library and the plug-in into one temporary folder under fixed names, loads the
 * library copy and takes its accessor from the exported getKelvoraAccessor, then opens SIM_BUS
 * through that accessor. Once the bus is open, the constructor reaches the plug-in copy's control
 * and its exported "pluginOd" object. ProcessMemory reports this process's virtual and resident
 * sizes in bytes.
 */
#pragma once

// The real library, loaded as a JVM loads it, from a folder of its own with
// the simulated plug-in beside it, and the plug-in's bus open.

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/plugin_od.hpp"
#include "sim_plugin/sim_plugin_access.hpp"
#include "temp_folder.hpp"

namespace kvbench {

inline const kvc::BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");

struct SimWorld {
    kvtest::TempFolder folder{"kv_bench"};
    kvc::KelvoraAccessor* accessor = nullptr;
    kvsim::Control* sim = nullptr;
    kvc::IPluginOd* pluginOd = nullptr;

    SimWorld(const char* library, const char* plugin) {
        const std::string libraryCopy = folder.copy(library, "libkelvora_java.so");
        const std::string pluginCopy = folder.copy(plugin, "libkelvoram_sim.so");
        // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text.
        void* handle = ::dlopen(libraryCopy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        auto get = reinterpret_cast<kvc::KelvoraAccessor* (*)()>(::dlsym(handle, "getKelvoraAccessor"));
        // A missing symbol and a null accessor both end in the bus error below.
        accessor = get != nullptr ? get() : nullptr;
        if (accessor == nullptr ||
            accessor->openBusHardwareWithProtocol(SIM_BUS, kvc::BusHardwareOptions()).hasError()) {
            throw std::runtime_error("cannot open the simulated bus");
        }
        sim = kvsim::controlOf(pluginCopy);
        pluginOd = static_cast<kvc::IPluginOd*>(kvsim::exportedObject(pluginCopy, "pluginOd"));
    }
};

// Resident and virtual size of this process, in bytes.
struct ProcessMemory {
    long resident = 0;
    long size = 0;

    static ProcessMemory now() {
        ProcessMemory memory;
        // When statm cannot be opened or read, both figures stay 0.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            long pages = 0;
            long resident = 0;
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) == 2) {
                // statm counts pages; at 4096 bytes a page, 300 resident pages give 1228800 bytes.
                memory.size = pages * 4096;
                memory.resident = resident * 4096;
            }
            std::fclose(statm);
        }
        return memory;
    }
};

} // namespace kvbench
