// Several threads adding, counting, getting and searching at once: the
// library's mutex must keep the list whole (run under ThreadSanitizer).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvora/core/kelvora_accessor.hpp"
#include "od/od_library_core.hpp"

namespace kvc {
namespace {

// The variant is the device name and the firmware is the decimal number, so each writer's forty
// adds are all different dictionaries.
std::vector<uint8_t> dictionaryFor(const std::string& device, int firmware) {
    const std::string xml = "<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
                            "<defaultValue variant='" +
                            device + "'>" + std::to_string(firmware) +
                            "</defaultValue></subEntry></entry></objectDictionary>";
    return std::vector<uint8_t>(xml.begin(), xml.end());
}

TEST(OdLibraryStress, ConcurrentAddsAndLookUpsKeepTheListWhole) {
    OdLibraryCore library(*getKelvoraAccessor());
    constexpr int WRITERS = 3;
    constexpr int ADDS = 40;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < ADDS; ++i) {
                const std::string device = "Dev" + std::to_string(w);
                // The device name doubles as the file name.
                if (library.addObjectDictionary(dictionaryFor(device, i), device).hasError()) {
                    failed = true;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            // The list only grows, so the index count - 1 must still exist when it is read.
            const uint32_t count = library.getObjectDictionaryCount();
            if (count > 0 && library.getObjectDictionary(count - 1).hasError()) {
                failed = true;
            }
            std::vector<std::string> names;
            // The result is ignored; the call only runs the search against the concurrent adds.
            library.findLoadedCompatibleObjectDictionary(names, "Dev0", std::to_string(i % ADDS));
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed);
    // All 3 × 40 = 120 adds must have landed.
    ASSERT_EQ(library.getObjectDictionaryCount(), static_cast<uint32_t>(WRITERS * ADDS));
    for (int w = 0; w < WRITERS; ++w) {
        std::vector<std::string> names;
        // "39" is the last firmware, ADDS - 1, that each writer added.
        EXPECT_FALSE(library.findLoadedCompatibleObjectDictionary(names, "Dev" + std::to_string(w), "39").hasError());
    }
}

} // namespace
} // namespace kvc
