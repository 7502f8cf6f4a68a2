// Measures, in a process of its own, what adding devices costs in memory:
// nothing freed before can be reused, so the figure is what a fresh
// application pays. Prints "bytes per device: " and the resident and the
// virtual bytes per device (the library logs to the same output).
//
//   device_memory_probe <library> <simulated plug-in> <device count>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sim_world.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <library> <simulated plug-in> <device count>\n", argv[0]);
        return 2;
    }
    try {
        kvbench::SimWorld world(argv[1], argv[2]);
        // The plug-in keeps nothing of its own per device.
        world.sim->setBare(true);
        const unsigned count = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
        const kvbench::ProcessMemory before = kvbench::ProcessMemory::now();
        for (unsigned number = 0; number < count; ++number) {
            if (world.accessor->addDevice(kvc::DeviceId(kvbench::SIM_BUS, number, "drive")).hasError()) {
                std::fprintf(stderr, "adding device %u failed\n", number);
                return 1;
            }
        }
        const kvbench::ProcessMemory after = kvbench::ProcessMemory::now();
        std::printf("bytes per device: %.1f %.1f\n", static_cast<double>(after.resident - before.resident) / count,
                    static_cast<double>(after.size - before.size) / count);
        std::fflush(stdout);
        // The library's teardown is not part of the measure.
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
