#include "core/accessor_factory.hpp"

#include <cstdio>
#include <exception>
#include <new>

#include "core/kelvora_accessor_core.hpp"
#include "core/module_directory.hpp"

namespace kvc {

namespace {

// Resolved before the accessor exists, while the current directory is still
// the one the library was loaded from.
const std::string moduleDirectory = moduleDirectoryOf(reinterpret_cast<const void*>(&getKelvoraAccessor));

KelvoraAccessorCore* createAccessor() {
    // No exception may leave a static initialiser: that would end the host
    // process while it loads the library.
    try {
        return new KelvoraAccessorCore();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvora_java: cannot create the accessor: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kelvora_java: cannot create the accessor\n");
    }
    return nullptr;
}

} // namespace

KelvoraAccessorCore* kelvoraAccessorPtr = createAccessor();

const std::string& loadedModuleDirectory() {
    return moduleDirectory;
}

} // namespace kvc

extern "C" KV_API kvc::KelvoraAccessor* getKelvoraAccessor() {
    return kvc::kelvoraAccessorPtr;
}
