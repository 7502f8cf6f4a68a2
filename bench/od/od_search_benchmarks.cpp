// The search for the dictionary that fits a device: the directory search
// with many dictionaries loaded against the same search with none, and the
// look at a file's raw text on hostile files against an ordinary file of the
// same size.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "kelvora/core/kelvora_accessor.hpp"
#include "od/od_library_core.hpp"
#include "temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread: the searches read thousands of files, and
// on a busy machine their wall time says more about the neighbours.
Clock::duration threadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string dictionaryXml(const std::string& variant, const std::string& firmware) {
    return "<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
           "<defaultValue variant='" +
           variant + "'>" + firmware + "</defaultValue></subEntry></entry></objectDictionary>";
}

// Searches a folder of 5000 dictionaries that do not fit the device, once
// with no dictionary loaded and once with 5000 loaded from another folder
// (whose names the search must skip), side by side. The counter "ratio" is
// the search with them loaded against the search without, in CPU time.
void BM_DirectorySearchWith5000Loaded(benchmark::State& state) {
    constexpr int FILES = 5000;
    kvtest::TempFolder folder("kv_bench");
    // Paths of equal length in both folders, so that no skip-list comparison
    // ends early on the length.
    for (int i = 0; i < FILES; ++i) {
        folder.write("search/od" + std::to_string(i) + ".xml", dictionaryXml("Other" + std::to_string(i), "FW1"));
    }
    kvc::OdLibraryCore empty(*getKelvoraAccessor());
    kvc::OdLibraryCore loaded(*getKelvoraAccessor());
    for (int i = 0; i < FILES; ++i) {
        const std::string xml = dictionaryXml("Loaded" + std::to_string(i), "FW1");
        loaded.addObjectDictionary(std::vector<uint8_t>(xml.begin(), xml.end()),
                                   folder.file("loaded/od" + std::to_string(i) + ".xml"));
    }
    const std::string searched = folder.file("search");
    const auto search = [&](kvc::OdLibraryCore& library) {
        const auto start = threadCpuTime();
        const kvc::ResultObjectDictionary result =
            library.findLoadedOrFindAndLoadCompatibleObjectDictionary("Device", "FW1", searched);
        benchmark::DoNotOptimize(result.getErrorCode());
        return threadCpuTime() - start;
    };
    search(empty); // brings the files into the page cache
    Clock::duration withNone{};
    Clock::duration withLoaded{};
    bool loadedFirst = false;
    for (auto _ : state) {
        // Alternating the order keeps a drift of the machine out of the ratio.
        if (loadedFirst) {
            withLoaded += search(loaded);
            withNone += search(empty);
        } else {
            withNone += search(empty);
            withLoaded += search(loaded);
        }
        loadedFirst = !loadedFirst;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["none_loaded_cpu_ms"] = std::chrono::duration<double, std::milli>(withNone).count() / iterations;
    state.counters["loaded_cpu_ms"] = std::chrono::duration<double, std::milli>(withLoaded).count() / iterations;
    state.counters["ratio"] = withNone.count() == 0 ? 0.0 : static_cast<double>(withLoaded.count()) / withNone.count();
}
BENCHMARK(BM_DirectorySearchWith5000Loaded)->MinTime(5)->Unit(benchmark::kMillisecond);

// Texts of about `size` bytes built to make a look at the raw text slow,
// none of which passes it for device "Dev" with firmware "FW1".
enum HostileShape { RepeatedAttribute, UnclosedStartTags, StartTagsBeforeBlanks };

std::string repeated(const std::string& piece, size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) {
        text += piece;
    }
    return text;
}

std::string hostileText(int shape, size_t size) {
    const std::string root = "<objectDictionary>";
    switch (shape) {
    case RepeatedAttribute: // one start tag holding the variant again and again
        return root + "<defaultValue variant='Dev'" + repeated(" variant='Dev'", size) + ">FW0</defaultValue>";
    case UnclosedStartTags: // every occurrence a candidate, and no '>' after any
        return root + repeated("<defaultValue v='Dev'", size);
    default: // candidates that share one '>' followed by a long run of blanks
        return root + repeated("<defaultValue v='Dev'", size / 2) + ">" + std::string(size / 2, ' ') + "FW0";
    }
}

// An ordinary dictionary of about `size` bytes whose every sub-entry holds a
// variant for the device, with other firmware: each occurrence is examined
// to its end.
std::string ordinaryText(size_t size) {
    std::string text = "<objectDictionary>\n";
    for (int i = 0; text.size() < size; ++i) {
        text += "  <entry index=\"" + std::to_string(0x2000 + i % 0xD000) +
                "\" private=\"false\">\n    <name>Object</name>\n    <dataType>UNSIGNED32</dataType>\n"
                "    <objectCode>VARIABLE</objectCode>\n    <subEntry>\n      <name>Value</name>\n"
                "      <defaultValue>0</defaultValue>\n      <defaultValue variant='Dev'>FW0</defaultValue>\n"
                "    </subEntry>\n  </entry>\n";
    }
    return text + "</objectDictionary>\n";
}

// The raw-text look at a hostile text (the shape is the first argument, the
// size the second) beside the same look at an ordinary dictionary of the
// same size. The counter "ratio" is hostile against ordinary: a look that
// is linear in the size keeps it near 1 at every size.
void BM_RawLookAtHostileText(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(1));
    const std::string hostile = hostileText(static_cast<int>(state.range(0)), size);
    const std::string ordinary = ordinaryText(hostile.size());
    kvc::OdLibraryCore library(*getKelvoraAccessor());
    const auto look = [&](const std::string& text) {
        const auto start = Clock::now();
        const kvc::ResultObjectDictionary result =
            library.loadIfIsCompatibleObjectDictionary(text.data(), text.size(), "Dev", "FW1", "f.xml");
        if (!result.hasError()) {
            throw std::logic_error("a text built not to fit was loaded");
        }
        return Clock::now() - start;
    };
    Clock::duration hostileTime{};
    Clock::duration ordinaryTime{};
    for (auto _ : state) {
        hostileTime += look(hostile);
        ordinaryTime += look(ordinary);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["hostile_s"] = std::chrono::duration<double>(hostileTime).count() / iterations;
    state.counters["ordinary_s"] = std::chrono::duration<double>(ordinaryTime).count() / iterations;
    state.counters["ratio"] =
        ordinaryTime.count() == 0 ? 0.0 : static_cast<double>(hostileTime.count()) / ordinaryTime.count();
}
BENCHMARK(BM_RawLookAtHostileText)
    ->ArgsProduct({{RepeatedAttribute, UnclosedStartTags, StartTagsBeforeBlanks}, {256 << 10, 3 << 20}})
    ->Unit(benchmark::kMillisecond);

} // namespace
