// Run by the dictionary benchmarks in a process of its own, so that what
// empty dictionaries cost is measured cold: nothing freed earlier in the same
// process hides their memory. Prints the growth of the address space and of
// the resident set per dictionary, in bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/logger.hpp"
#include "od/object_dictionary_core.hpp"

namespace {

// VmSize and VmRSS of this process, in bytes.
bool readMemory(long& virtualBytes, long& residentBytes) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    int found = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "VmSize: %ld kB", &kib) == 1) {
            virtualBytes = kib * 1024;
            ++found;
        } else if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) {
            residentBytes = kib * 1024;
            ++found;
        }
    }
    std::fclose(status);
    return found == 2;
}

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s <number of dictionaries>\n", argv[0]);
        return 2;
    }
    // What every dictionary shares (the core logger) exists before the first
    // measure, like the room for the dictionaries' pointers.
    kvlog::Logger::getLogger("kelvora_core");
    std::vector<std::unique_ptr<kvc::ObjectDictionaryCore>> dictionaries;
    dictionaries.reserve(static_cast<size_t>(count));
    long virtualBefore = 0;
    long residentBefore = 0;
    long virtualAfter = 0;
    long residentAfter = 0;
    if (!readMemory(virtualBefore, residentBefore)) {
        return 1;
    }
    // Bound, as every device's dictionary is.
    for (long i = 0; i < count; ++i) {
        dictionaries.push_back(std::make_unique<kvc::ObjectDictionaryCore>(
            kvc::CommDescriptor{kvc::DeviceHandleAccess::make(0x00010000u | static_cast<uint32_t>(i)), nullptr}));
    }
    if (!readMemory(virtualAfter, residentAfter)) {
        return 1;
    }
    std::printf("%.1f %.1f\n", static_cast<double>(virtualAfter - virtualBefore) / count,
                static_cast<double>(residentAfter - residentBefore) / count);
    return 0;
}
