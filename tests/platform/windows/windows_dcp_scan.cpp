// A Profinet DCP scan and blink from the Windows build, run under wine by a
// Linux test (windows_dcp_under_wine_test) inside a network namespace where
// a DCP responder answers: kelvora_java.dll loaded as a JVM loads it, raw
// Ethernet through wine's own wpcap.dll.
//
//   windows_dcp_scan.exe <library> <interface>
//
// <interface> is the adapter's name on the host (its friendly name under
// wine); the library is given the adapter's identifier text, as a Windows
// application gets it from the adapter list. Prints one line per device
// found ("device <name> <vendor> <mac> <ip>") and one per operation
// ("<operation> <error code> <text>"); exits 0 when the program could ask.
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelvora/core/kelvora_accessor.hpp"

namespace {

// The identifier text (AdapterName) of the adapter with that friendly name.
std::string adapterNamed(const std::string& friendly) {
    ULONG size = 65536;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) != NO_ERROR) {
        return {};
    }
    const std::wstring wide(friendly.begin(), friendly.end());
    for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        if (adapter->FriendlyName != nullptr && wide == adapter->FriendlyName) {
            return adapter->AdapterName;
        }
    }
    return {};
}

void report(const char* operation, const kvc::Result& result) {
    std::printf("%s %d %s\n", operation, static_cast<int>(result.getErrorCode()), result.getError().c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: windows_dcp_scan <library> <interface>\n");
        return 2;
    }
    const std::string adapter = adapterNamed(argv[2]);
    if (adapter.empty()) {
        std::fprintf(stderr, "no adapter named %s\n", argv[2]);
        return 1;
    }
    const HMODULE library = ::LoadLibraryA(argv[1]);
    auto get = library != nullptr ? reinterpret_cast<kvc::KelvoraAccessor* (*)()>(
                                        ::GetProcAddress(library, "getKelvoraAccessor"))
                                  : nullptr;
    if (get == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], ::GetLastError());
        return 1;
    }
    kvc::ProfinetDCP& dcp = get()->getProfinetDCP();
    const kvc::BusHardwareId bus("Network", "Profinet DCP", adapter, argv[2]);
    report("available", dcp.isServiceAvailable(bus));
    // A scan waits out its whole time-out; a blink returns with its answer.
    // Both leave room for wine and the responder on a loaded machine.
    dcp.setScanTimeout(3000);
    dcp.setResponseTimeout(5000);
    const auto scan = dcp.scanProfinetDevices(bus);
    report("scan", scan);
    for (const kvc::ProfinetDevice& device : scan.getResult()) {
        const auto& m = device.macAddress;
        std::printf("device %s %s %02x:%02x:%02x:%02x:%02x:%02x %08x\n", device.deviceName.c_str(),
                    device.deviceVendor.c_str(), m[0], m[1], m[2], m[3], m[4], m[5], device.ipAddress);
    }
    if (!scan.getResult().empty()) {
        report("blink", dcp.blinkProfinetDevice(bus, scan.getResult().front()));
    }
    std::fflush(stdout);
    return 0;
}
