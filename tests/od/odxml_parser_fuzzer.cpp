// Feeds arbitrary bytes to the XML reader: it must neither crash nor leak,
// and every dictionary it accepts must keep the model's invariants.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core/velquor_exception.hpp"
#include "od/odxml_parser.hpp"

namespace {

// Aborts, rather than using assert, so that the check also runs when NDEBUG is set and the fuzzer
// records the input as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Walks every slot of the entry table, checks each entry found, and requires the number found to
// equal getEntryCount.
void checkInvariants(kvc::ObjectDictionaryCore& od) {
    size_t seen = 0;
    for (uint32_t i = 0; i < kvc::EntryTable::SLOT_COUNT; ++i) {
        kvc::ObjectEntryCore* entry = od.findEntry(static_cast<uint16_t>(i));
        if (entry == nullptr) {
            continue;
        }
        ++seen;
        check(entry->getIndex() == i);
        check(&entry->getParent() == &od);
        const auto code = static_cast<int>(entry->getObjectCode());
        check(code >= 5 && code <= 9);
        const size_t count = entry->getSubEntryCount();
        check(count >= 1 && count <= 255);
        if (entry->getObjectCode() == kvc::ObjectCode::Var || entry->getObjectCode() == kvc::ObjectCode::Deftype) {
            check(count == 1);
        }
        // Sub-indexes must be dense: each one from 0 to count-1 exists, so the highest is count-1.
        check(entry->getMaxSubIndex() == count - 1);
        for (size_t s = 0; s < count; ++s) {
            const kvc::ObjectSubEntryCore* subEntry = entry->findSubEntry(static_cast<uint8_t>(s));
            check(subEntry != nullptr && subEntry->getSubIndex() == s && &subEntry->getParentOd() == &od);
        }
        // Entries built from XML never get a sub-index 255.
        check(!entry->hasSubEntry255());
    }
    check(seen == od.getEntryCount());
}

} // namespace

// The three caught exception types count as a refused document; any other exception escapes to the
// fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvc::ObjectDictionaryCore od;
    try {
        kvc::OdXmlParser(nullptr).parseODXML(od, reinterpret_cast<const char*>(data), size);
    } catch (const kvc::VelquorException&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0; // index without hexadecimal digits
    } catch (const std::out_of_range&) {
        return 0; // index beyond the converter's range
    }
    checkInvariants(od);
    // The copy must keep the same invariants, and its entries must name the copy as their parent,
    // not od.
    kvc::ObjectDictionaryCore copy(od);
    checkInvariants(copy);
    check(copy.getEntryCount() == od.getEntryCount());
    return 0;
}
