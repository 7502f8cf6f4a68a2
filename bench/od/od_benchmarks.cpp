// Dictionary costs: reading a large XML dictionary against the bare XML
// parse, deep copies, the memory of empty dictionaries, and the directory
// search through files that do not fit.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <tinyxml2.h>

#include "kelvora/core/kelvora_accessor.hpp"
#include "od/od_library_core.hpp"
#include "od/odxml_parser.hpp"

namespace {

// A dictionary of the given number of entries: every fourth a record of five
// members, the others variables, each sub-entry with a default value and
// every tenth with a device variant.
std::string generatedDictionary(int entries) {
    std::string xml = "<?xml version=\"1.0\"?>\n<objectDictionary>\n";
    for (int i = 0; i < entries; ++i) {
        const bool record = i % 4 == 0;
        char index[8];
        std::snprintf(index, sizeof index, "%04X", 0x2000 + i);
        xml += "  <entry index=\"0x" + std::string(index) + "\" private=\"false\">\n";
        xml += "    <name>Generated object " + std::to_string(i) + "</name>\n";
        xml += record ? "    <dataType>IDENTITY</dataType>\n    <objectCode>RECORD</objectCode>\n"
                      : "    <dataType>UNSIGNED32</dataType>\n    <objectCode>VARIABLE</objectCode>\n";
        xml += "    <saveable>APPLICATION</saveable>\n";
        for (int s = 0; s < (record ? 5 : 1); ++s) {
            xml += "    <subEntry>\n      <name>Member " + std::to_string(s) + "</name>\n";
            xml += "      <dataType>UNSIGNED32</dataType>\n      <access>READ/WRITE</access>\n";
            xml += "      <pdoMapping>RX/TX</pdoMapping>\n      <defaultValue>0x" + std::to_string(i * 7 + s) +
                   "</defaultValue>\n";
            if (i % 10 == 0) {
                xml += "      <defaultValue variant='Device" + std::to_string(s) + "'>" + std::to_string(s) +
                       "</defaultValue>\n";
            }
            xml += "    </subEntry>\n";
        }
        xml += "  </entry>\n";
    }
    return xml + "</objectDictionary>\n";
}

const std::string& largeDictionary() {
    static const std::string xml = generatedDictionary(3000);
    return xml;
}

void rawParse(const std::string& xml) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(xml.data(), xml.size());
    benchmark::DoNotOptimize(document.RootElement());
}

void parseAndBuild(const std::string& xml) {
    kvc::ObjectDictionaryCore od;
    kvc::OdXmlParser(nullptr).parseODXML(od, xml.data(), xml.size());
    benchmark::DoNotOptimize(od.getEntryCount());
}

void BM_RawXmlParse(benchmark::State& state) {
    const std::string& xml = largeDictionary();
    for (auto _ : state) {
        rawParse(xml);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_RawXmlParse)->Unit(benchmark::kMillisecond);

void BM_ParseAndBuildDictionary(benchmark::State& state) {
    const std::string& xml = largeDictionary();
    for (auto _ : state) {
        parseAndBuild(xml);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ParseAndBuildDictionary)->Unit(benchmark::kMillisecond);

// Both in one loop, so the counter "ratio" says how much reading a
// dictionary costs beyond the XML parse it starts with.
void BM_ParseAndBuildToRawParseRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& xml = largeDictionary();
    Clock::duration raw{};
    Clock::duration build{};
    for (auto _ : state) {
        const auto start = Clock::now();
        rawParse(xml);
        const auto middle = Clock::now();
        parseAndBuild(xml);
        build += Clock::now() - middle;
        raw += middle - start;
    }
    state.counters["ratio"] = raw.count() == 0 ? 0.0 : static_cast<double>(build.count()) / raw.count();
}
BENCHMARK(BM_ParseAndBuildToRawParseRatio)->Unit(benchmark::kMillisecond);

void BM_DeepCopyDictionary(benchmark::State& state) {
    const std::string& xml = largeDictionary();
    kvc::ObjectDictionaryCore source;
    kvc::OdXmlParser(nullptr).parseODXML(source, xml.data(), xml.size());
    for (auto _ : state) {
        kvc::ObjectDictionaryCore copy(source);
        benchmark::DoNotOptimize(copy.getEntryCount());
    }
}
BENCHMARK(BM_DeepCopyDictionary)->Unit(benchmark::kMillisecond);

long residentBytes() {
    long total = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> total >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Counter "resident_bytes": what 100 empty dictionaries add to the resident
// set (every device carries one).
void BM_ResidentMemoryOf100EmptyDictionaries(benchmark::State& state) {
    long grown = 0;
    for (auto _ : state) {
        const long before = residentBytes();
        std::vector<std::unique_ptr<kvc::ObjectDictionaryCore>> dictionaries;
        for (int i = 0; i < 100; ++i) {
            dictionaries.push_back(std::make_unique<kvc::ObjectDictionaryCore>());
        }
        grown = residentBytes() - before;
        benchmark::DoNotOptimize(dictionaries.data());
    }
    state.counters["resident_bytes"] = static_cast<double>(grown);
}
BENCHMARK(BM_ResidentMemoryOf100EmptyDictionaries)->Unit(benchmark::kMillisecond);

// A folder of 1000 dictionaries, none of them for the device searched.
class NonFittingFolder {
public:
    NonFittingFolder() {
        path = (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("kelvora-bench-%%%%%%"))
                   .string();
        boost::filesystem::create_directories(path);
        for (int i = 0; i < 1000; ++i) {
            std::ofstream(path + "/od" + std::to_string(i) + ".xml")
                << "<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
                   "<defaultValue variant='Other"
                << i << "'>FW1</defaultValue></subEntry></entry></objectDictionary>";
        }
    }
    ~NonFittingFolder() { boost::filesystem::remove_all(path); }
    std::string path;
};

void BM_DirectorySearchThrough1000NonFittingFiles(benchmark::State& state) {
    NonFittingFolder folder;
    kvc::OdLibraryCore library(*getKelvoraAccessor());
    for (auto _ : state) {
        const kvc::ResultObjectDictionary result =
            library.findAndLoadCompatibleObjectDictionary("Device", "FW1", folder.path, {});
        benchmark::DoNotOptimize(result.getErrorCode());
    }
}
BENCHMARK(BM_DirectorySearchThrough1000NonFittingFiles)->Unit(benchmark::kMillisecond);

} // namespace
