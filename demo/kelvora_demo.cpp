// Loads libkelvora_java.so the way a JVM does (dlopen, RTLD_LOCAL) and shows
// what the accessor answers.
//
//   kelvora_demo [path/to/libkelvora_java.so]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelvora/core/kelvora_accessor.hpp"

namespace {

using GetAccessor = kvc::KelvoraAccessor* (*)();

void printResult(const char* what, const kvc::Result& result) {
    if (result.hasError()) {
        std::printf("%-32s error %d (ex %u): %s\n", what, static_cast<int>(result.getErrorCode()),
                    result.getExErrorCode(), result.getError().c_str());
    } else {
        std::printf("%-32s ok\n", what);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string library = argc > 1 ? argv[1] : KV_DEFAULT_LIBRARY;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto get = reinterpret_cast<GetAccessor>(dlsym(handle, "getKelvoraAccessor"));
    kvc::KelvoraAccessor* accessor = get != nullptr ? get() : nullptr;
    if (accessor == nullptr) {
        std::fprintf(stderr, "the library handed out no accessor\n");
        return 1;
    }

    const char* logDir = std::getenv("KELVORA_LOG_DIR");
    std::printf("library:      %s\n", library.c_str());
    std::printf("logging to:   %skelvora_core.log\n",
                logDir != nullptr && logDir[0] != '\0' ? logDir : "/var/tmp/Velquor/");

    accessor->setLoggingLevel(kvc::LogLevel::Info);
    const kvc::BusHardwareId anyBus("IXXAT", "CANopen", "ixxat_usb2can_0", "demo bus");
    printResult("getProtocolSpecificAccessor:", accessor->getProtocolSpecificAccessor(anyBus));

    const auto buses = accessor->listAvailableBusHardware();
    printResult("listAvailableBusHardware:", buses);
    for (const auto& id : buses.getResult()) {
        std::printf("  %s\n", id.toString().c_str());
    }
    std::printf("dictionaries loaded: %u\n", accessor->getObjectDictionaryLibrary().getObjectDictionaryCount());
    std::printf("Profinet DCP scan time-out: %u ms\n", accessor->getProfinetDCP().getScanTimeout());
    return 0;
}
