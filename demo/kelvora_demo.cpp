// Loads libkelvora_java.so the way a JVM does (dlopen, RTLD_LOCAL) and shows
// what the accessor answers: the bus hardware the plug-ins beside the library
// offer, and opening and closing the first of them. While it is open: a scan,
// adding and connecting the first device found, reading and writing objects,
// assigning a dictionary automatically and uploading a small firmware file.
//
//   kelvora_demo [path/to/libkelvora_java.so] [--profinet-scan <adapter>]
//
// With --profinet-scan it also scans the named network adapter for Profinet
// devices (raw Ethernet: needs root or CAP_NET_RAW).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kelvora/core/bus_hw_options_default.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "identity_dictionary.hpp"
#include "temp_folder.hpp"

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

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class ScanProgress : public kvc::KvcScanBusCallback {
public:
    // What the kinds of progress mean is the plug-in's affair.
    kvc::ResultVoid callback(kvc::BusScanInfo info, const std::vector<kvc::DeviceId>& found, int percent) override {
        std::printf("  scan progress (kind %d): %3d %%, %zu device(s) found\n", static_cast<int>(info), percent,
                    found.size());
        return kvc::ResultVoid();
    }
};

class UploadProgress : public kvc::KvcDataTransferCallback {
public:
    kvc::ResultVoid callback(kvc::DataTransferInfo info, int data) override {
        if (static_cast<int>(info) == 0) {
            std::printf("  reading the firmware file\n");
        } else {
            std::printf("  uploading... %3d %%\n", data);
        }
        return kvc::ResultVoid();
    }
};

bool simulatedPluginBeside(const std::string& libraryFolder) {
    return static_cast<bool>(std::ifstream(libraryFolder + "/libkelvoram_sim.so"));
}

// Puts a dictionary for the simulated drive and a small firmware file into
// the scene's folder.
void writeSimulatedScene(const kvtest::TempFolder& scene) {
    scene.write("demo_drive.xml", kvtest::identityDictionaryXml("DemoDrive", "FW-DEMO-1.0"));
    std::string image;
    for (int i = 0; i < 256; ++i) {
        image.push_back(static_cast<char>(i));
    }
    scene.write("demo_firmware.bin", image);
}

// Scans the open bus, adds and connects the first device found, works with
// it and takes it away again. With the simulated plug-in, the dictionary
// and the firmware come from a temporary folder of the demo's own, removed
// again once they are used: the demo leaves nothing in the library's folder.
void deviceDemo(kvc::KelvoraAccessor& accessor, const kvc::BusHardwareId& bus, const std::string& libraryFolder) {
    if (!simulatedPluginBeside(libraryFolder)) {
        std::printf("(not the simulated plug-in: no dictionary, no firmware upload)\n");
    }
    ScanProgress scanProgress;
    const auto found = accessor.scanDevices(bus, &scanProgress);
    printResult("scanDevices:", found);
    for (const auto& id : found.getResult()) {
        std::printf("  %s\n", id.toString().c_str());
    }
    if (found.getResult().empty()) {
        return;
    }
    const auto added = accessor.addDevice(found.getResult().front());
    printResult("addDevice:", added);
    if (added.hasError()) {
        return;
    }
    const kvc::DeviceHandle device = added.getResult();
    std::printf("  handle %s\n", device.toString().c_str());
    printResult("connectDevice:", accessor.connectDevice(device));

    const auto name = accessor.readString(device, kvc::OdIndex(0x1008, 0));
    printResult("readString 1008:00:", name);
    std::printf("  device name: %s\n", name.getResult().c_str());
    const auto position = accessor.readNumber(device, kvc::OdIndex(0x6064, 0));
    printResult("readNumber 6064:00:", position);
    std::printf("  position: %lld\n", static_cast<long long>(position.getResult()));
    printResult("writeNumber 6040:00 = 6:", accessor.writeNumber(device, 6, kvc::OdIndex(0x6040, 0), 16));
    std::printf("  read back: %lld\n",
                static_cast<long long>(accessor.readNumber(device, kvc::OdIndex(0x6040, 0)).getResult()));
    printResult("writeNumber 6040:00 = 70000:", accessor.writeNumber(device, 70000, kvc::OdIndex(0x6040, 0), 16));

    if (simulatedPluginBeside(libraryFolder)) {
        const kvtest::TempFolder scene("kelvora_demo");
        writeSimulatedScene(scene);
        const auto dictionary = accessor.autoAssignObjectDictionary(device, scene.path().string());
        printResult("autoAssignObjectDictionary:", dictionary);
        if (!dictionary.hasError()) {
            std::printf("  from %s\n", dictionary.getResult().getXmlFileName().getResult().c_str());
        }
        UploadProgress uploadProgress;
        printResult("uploadFirmwareFromFile:",
                    accessor.uploadFirmwareFromFile(device, scene.file("demo_firmware.bin"), &uploadProgress));
    }

    printResult("disconnectDevice:", accessor.disconnectDevice(device));
    printResult("removeDevice:", accessor.removeDevice(device));
}

std::string ipText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

void scanProfinet(kvc::KelvoraAccessor& accessor, const std::string& adapter) {
    const kvc::BusHardwareId bus("Network", "Profinet DCP", adapter, adapter);
    kvc::ProfinetDCP& dcp = accessor.getProfinetDCP();
    std::printf("Profinet DCP scan on %s (%u ms)\n", adapter.c_str(), dcp.getScanTimeout());
    const auto found = dcp.scanProfinetDevices(bus);
    printResult("scanProfinetDevices:", found);
    for (const auto& device : found.getResult()) {
        const auto& m = device.macAddress;
        std::printf("  %02X:%02X:%02X:%02X:%02X:%02X  name \"%s\"  vendor \"%s\"  ip %s  mask %s  gateway %s\n", m[0],
                    m[1], m[2], m[3], m[4], m[5], device.deviceName.c_str(), device.deviceVendor.c_str(),
                    ipText(device.ipAddress).c_str(), ipText(device.netMask).c_str(),
                    ipText(device.defaultGateway).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string library = KV_DEFAULT_LIBRARY;
    std::string profinetAdapter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profinet-scan" && i + 1 < argc) {
            profinetAdapter = argv[++i];
        } else {
            library = arg;
        }
    }
    // The simulated plug-in, when it is the one beside the library, sets the
    // demo's scene (two drives on its bus) when it is loaded.
    setenv("KV_SIM_SCENE", "demo", 0);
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
        // Option names and values from the vocabulary's constants: a plug-in
        // ignores a name it does not read, so a misspelt one fails silently.
        const kvc::CanBus& can = kvc::busHwOptionsDefaults.canBus;
        kvc::BusHardwareOptions options;
        options.addOption(can.BAUD_RATE_OPTIONS_NAME, can.baudRate.BAUD_RATE_1000K);
        printResult("openBusHardwareWithProtocol:", accessor->openBusHardwareWithProtocol(bus, options));
        std::printf("  with %s\n", options.toString().c_str());
        std::printf("%-32s %s\n", "isBusHardwareOpen:", accessor->isBusHardwareOpen(bus) ? "yes" : "no");
        deviceDemo(*accessor, bus, folderOf(library));
        printResult("closeBusHardware:", accessor->closeBusHardware(bus));
        std::printf("%-32s %s\n", "isBusHardwareOpen:", accessor->isBusHardwareOpen(bus) ? "yes" : "no");
    }
    std::printf("dictionaries loaded: %u\n", accessor->getObjectDictionaryLibrary().getObjectDictionaryCount());
    if (profinetAdapter.empty()) {
        std::printf("Profinet DCP scan time-out: %u ms\n", accessor->getProfinetDCP().getScanTimeout());
    } else {
        scanProfinet(*accessor, profinetAdapter);
    }
    return 0;
}
