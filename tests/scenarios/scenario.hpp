#pragma once

// Scenarios load the real library the way a JVM does, from a folder of their
// own that holds the library and the scenario's plug-ins: the accessor is one
// per process and looks for plug-ins beside the library, so every scenario
// runs in a process of its own.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kelvora/core/kelvora_accessor.hpp"
#include "child_process.hpp"
#include "leak_check.hpp"
#include "sim_plugin/sim_plugin_access.hpp"
#include "temp_folder.hpp"

namespace kvtest {

inline const char* const LIBRARY = KV_LIBRARY;
inline const char* const LIBRARY_FILE_NAME = "libkelvora_java.so";

// Runs `body` in a child process and fails the calling test when the child
// records a failure or does not end normally (a sanitizer report, a crash)
// or is still running after `limit` (a scenario that would hang). The
// child's failures are printed by the child itself.
inline void runInOwnProcess(const std::function<void()>& body,
                            std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception in the scenario: " << e.what();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    bool timedOut = false;
    const int status = waitForChild(child, limit, &timedOut);
    ASSERT_FALSE(timedOut) << "the scenario's process did not end within " << limit.count() << " s";
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the scenario's process died of signal " << WTERMSIG(status);
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in its own process (see above)";
    }
}

// The folder of one scenario: a copy of the library plus plug-ins.
class Scenario {
public:
    explicit Scenario(const std::string& folderName = "")
        : base("kv_scenario"), folder(folderName.empty() ? base.path() : base.path() / folderName) {
        boost::filesystem::create_directories(folder);
        boost::filesystem::copy_file(LIBRARY, folder / LIBRARY_FILE_NAME);
    }
    // Scenarios end with _exit, which skips the sanitizer's leak check at
    // exit: it runs here, while the library copy still exists so that the
    // report can name its functions.
    ~Scenario() {
        if (!leakCheckPasses()) {
            ADD_FAILURE() << "the scenario leaked (see the report above)";
        }
    }
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // Copies a build of the simulated plug-in beside the library.
    std::string addPlugin(const char* build, const std::string& fileName) const {
        boost::filesystem::copy_file(build, folder / fileName, boost::filesystem::copy_options::overwrite_existing);
        return file(fileName);
    }

    std::string file(const std::string& fileName) const { return (folder / fileName).string(); }

    // Loads the library copy as a JVM does and returns its accessor.
    kvc::KelvoraAccessor& load() {
        handle = ::dlopen(file(LIBRARY_FILE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(std::string("cannot load the library: ") + ::dlerror());
        }
        using GetAccessor = kvc::KelvoraAccessor* (*)();
        auto get = reinterpret_cast<GetAccessor>(::dlsym(handle, "getKelvoraAccessor"));
        if (get == nullptr || get() == nullptr) {
            throw std::runtime_error("the library hands out no accessor");
        }
        return *get();
    }

    // A name the loaded library exports.
    void* symbol(const char* name) const { return handle != nullptr ? ::dlsym(handle, name) : nullptr; }

    // The control of a plug-in copy the library has loaded.
    kvsim::Control& sim(const std::string& fileName) const {
        kvsim::Control* control = kvsim::controlOf(file(fileName));
        if (control == nullptr) {
            throw std::runtime_error(fileName + " is not loaded");
        }
        return *control;
    }

private:
    TempFolder base;
    boost::filesystem::path folder;
    void* handle = nullptr;
};

} // namespace kvtest
