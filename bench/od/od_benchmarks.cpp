// Dictionary costs: reading a large XML dictionary against the bare XML
// parse, deep copies against the parse they save, and the memory of empty
// dictionaries (every device carries one).
#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include "od/odxml_parser.hpp"

namespace {

// A dictionary of the given number of entries: every fourth a record of five
// members, the others variables, each sub-entry with a default value and
// every tenth with a device variant.
std::string generatedDictionary(int entries) {
    std::string xml = "<?xml version=\"1.0\"?>\n<objectDictionary>\n";
    for (int i = 0; i < entries; ++i) {
        const bool record = i % 4 == 0;
        // Up to 65536 entries fit: the indexes wrap round to 0.
        char index[8];
        std::snprintf(index, sizeof index, "%04X", (0x2000 + i) & 0xFFFF);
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

// Dictionaries of 3000 and 60000 entries, made once each.
const std::string& dictionaryOf(int entries) {
    static const std::string small = generatedDictionary(3000);
    static const std::string large = generatedDictionary(60000);
    return entries == 3000 ? small : large;
}

const std::string& largeDictionary() {
    return dictionaryOf(3000);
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

using Clock = std::chrono::steady_clock;

// Both in one loop, so the counter "ratio" says how much reading a
// dictionary costs beyond the XML parse it starts with; the same ratio at
// 3000 and 60000 entries shows the reading as linear as the parse.
void BM_ParseAndBuildToRawParseRatio(benchmark::State& state) {
    const std::string& xml = dictionaryOf(static_cast<int>(state.range(0)));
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
    state.counters["build_ns_per_entry"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(build).count()) /
        static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParseAndBuildToRawParseRatio)->Arg(3000)->Arg(60000)->Unit(benchmark::kMillisecond);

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

// A bound copy is what assigning a dictionary to a device makes; the counter
// "ratio" is its cost against reading the same dictionary from XML.
void BM_DeepCopyToParseRatio(benchmark::State& state) {
    const std::string& xml = largeDictionary();
    kvc::ObjectDictionaryCore source;
    kvc::OdXmlParser(nullptr).parseODXML(source, xml.data(), xml.size());
    Clock::duration parse{};
    Clock::duration copy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        parseAndBuild(xml);
        const auto middle = Clock::now();
        {
            kvc::ObjectDictionaryCore bound(kvc::CommDescriptor{}, source);
            benchmark::DoNotOptimize(bound.getEntryCount());
        }
        copy += Clock::now() - middle;
        parse += middle - start;
    }
    state.counters["ratio"] = parse.count() == 0 ? 0.0 : static_cast<double>(copy.count()) / parse.count();
}
BENCHMARK(BM_DeepCopyToParseRatio)->Unit(benchmark::kMillisecond);

// What one empty dictionary adds to the address space and to the resident
// set, measured in a fresh process for a full device table of them. The
// counter "ratio" is the address space per dictionary against the 16 KiB it
// may take at most.
void BM_MemoryOfEmptyDictionaries(benchmark::State& state) {
    constexpr double GOAL_BYTES = 16 * 1024;
    double virtualBytes = 0;
    double residentBytes = 0;
    for (auto _ : state) {
        const std::string command = "'" KV_OD_MEMORY_PROBE "' " + std::to_string(state.range(0));
        FILE* probe = ::popen(command.c_str(), "r");
        if (probe == nullptr || std::fscanf(probe, "%lf %lf", &virtualBytes, &residentBytes) != 2) {
            state.SkipWithError("the memory probe did not answer");
        }
        if (probe != nullptr && ::pclose(probe) != 0) {
            state.SkipWithError("the memory probe failed");
        }
    }
    state.counters["virtual_bytes_per_dictionary"] = virtualBytes;
    state.counters["resident_bytes_per_dictionary"] = residentBytes;
    state.counters["ratio"] = virtualBytes / GOAL_BYTES;
}
BENCHMARK(BM_MemoryOfEmptyDictionaries)->Arg(16384)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
