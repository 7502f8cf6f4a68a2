// Loads libkelvora_java.so the way a JVM does (dlopen, RTLD_LOCAL) and shows
// what the accessor answers: the bus hardware the plug-ins beside the library
// offer, and opening and closing the first of them.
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

    // Plug-ins are looked for beside the library; scripts/demo.sh puts the
    // simulated one there.
    const auto buses = accessor->listAvailableBusHardware();
    printResult("listAvailableBusHardware:", buses);
    for (const auto& id : buses.getResult()) {
        std::printf("  %s\n", id.toString().c_str());
    }
    if (buses.getResult().empty()) {
        std::printf("no bus hardware: no protocol plug-in beside the library\n");
    } else {
        const kvc::BusHardwareId bus = buses.getResult().front();
        kvc::BusHardwareOptions options;
        options.addOption("CAN Baud Rate", "1000k");
        printResult("openBusHardwareWithProtocol:", accessor->openBusHardwareWithProtocol(bus, options));
        std::printf("%-32s %s\n", "isBusHardwareOpen:", accessor->isBusHardwareOpen(bus) ? "yes" : "no");
        printResult("closeBusHardware:", accessor->closeBusHardware(bus));
        std::printf("%-32s %s\n", "isBusHardwareOpen:", accessor->isBusHardwareOpen(bus) ? "yes" : "no");
    }
    std::printf("dictionaries loaded: %u\n", accessor->getObjectDictionaryLibrary().getObjectDictionaryCount());
    std::printf("Profinet DCP scan time-out: %u ms\n", accessor->getProfinetDCP().getScanTimeout());
    return 0;
}
