// The library looks for its plug-ins in the folder of the name it was loaded
// by. An installation may reach the library through a symbolic link from the
// folder that holds the plug-ins; the link's folder is the one that counts.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "scenario.hpp"

namespace fs = boost::filesystem;

TEST(ModuleDirectory, LibraryReachedThroughALinkLoadsThePlugInsBesideTheLink) {
    const struct {
        const char* how;
        bool relative;
    } cases[] = {{"absolute path of the link", false}, {"path of the link relative to the current folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        kvtest::runInOwnProcess([&] {
            kvtest::TempFolder base("kv_module_dir");
            const fs::path target = base.path() / "real";
            const fs::path linked = base.path() / "linked";
            fs::create_directories(target);
            fs::create_directories(linked);
            fs::copy_file(kvtest::LIBRARY, target / kvtest::LIBRARY_FILE_NAME);
            fs::create_symlink(target / kvtest::LIBRARY_FILE_NAME, linked / kvtest::LIBRARY_FILE_NAME);
            const fs::path plugin = linked / "libkelvoram_sim.so";
            fs::copy_file(kvsim::PLUGIN, plugin);

            std::string name = (linked / kvtest::LIBRARY_FILE_NAME).string();
            if (c.relative) {
                ASSERT_EQ(::chdir(base.path().c_str()), 0);
                name = "./linked/" + std::string(kvtest::LIBRARY_FILE_NAME);
            }
            void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << ::dlerror();
            // The folder the library was loaded from stays the one it uses.
            ASSERT_EQ(::chdir("/"), 0);
            using GetAccessor = kvc::KelvoraAccessor* (*)();
            auto get = reinterpret_cast<GetAccessor>(::dlsym(library, "getKelvoraAccessor"));
            ASSERT_NE(get, nullptr);

            EXPECT_FALSE(get()->listAvailableBusHardware().hasError());
            EXPECT_TRUE(kvsim::isLoaded(plugin.string()));
        });
    }
}
