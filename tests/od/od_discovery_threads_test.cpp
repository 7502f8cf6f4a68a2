// Several threads look up one device's dictionary at once, as applications
// do through the Java binding: entries the dictionary holds, entries it
// learns from the device, and one the device does not have. Run under
// ThreadSanitizer, which also reports the two locks taken in opposite orders.
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/scripted_accessor.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {
namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;

int64_t structure(ObjectCode code, unsigned type) {
    return static_cast<int64_t>(type) << 8 | static_cast<int64_t>(code);
}

constexpr uint16_t KNOWN = 0x2000;  // in the dictionary, without sub-entry 255
constexpr uint16_t VAR = 0x6040;    // learnt from the device
constexpr uint16_t ARRAY = 0x6050;  // learnt: three elements
constexpr uint16_t RECORD = 0x1018; // learnt with its structure
constexpr uint16_t LAYOUT = 0x0023; // the record's structure
constexpr uint16_t ABSENT = 0x6060; // the device has no such object

// Reads of the object-structure value of one index.
size_t structureReads(const kvtest::ScriptedAccessor& device, uint16_t index) {
    size_t reads = 0;
    for (const auto& call : device.calls) {
        reads += call.operation == "readNumber" && call.index == index && call.subIndex == 255;
    }
    return reads;
}

// Each look-up says whether it found what it should.
using LookUp = bool (*)(ObjectDictionaryCore&);
const LookUp LOOK_UPS[] = {
    [](ObjectDictionaryCore& od) { return od.readNumber(OdIndex(KNOWN, 0)).getResult() == 5; },
    [](ObjectDictionaryCore& od) { return !od.getObject(OdIndex(KNOWN, 255)).hasError(); },
    // The entry handed out earlier, read without the dictionary.
    [](ObjectDictionaryCore& od) {
        ObjectSubEntry& found = od.getObjectEntry(KNOWN).getResult().getSubEntry(255);
        return &found == &ObjectEntry::invalidObject || found.getDefaultValues().size() == 1;
    },
    [](ObjectDictionaryCore& od) { return !od.getObject(OdIndex(VAR, 0)).hasError(); },
    [](ObjectDictionaryCore& od) { return !od.getObject(OdIndex(ARRAY, 3)).hasError(); },
    [](ObjectDictionaryCore& od) { return od.getObjectEntry(RECORD).getResult().getMaxSubIndex() == 2; },
    [](ObjectDictionaryCore& od) { return od.getObject(OdIndex(ABSENT, 0)).hasError(); },
};

class DiscoveryThreads : public ::testing::Test {
protected:
    DiscoveryThreads() {
        od.createObjectEntry(KNOWN, "Known", false, T::Unsigned16, ObjectCode::Var, ObjectSaveable::Unknown)
            .addSubEntry("", T::Unsigned16, Sdo::ReadWrite, Pdo::TxRx);
        device.answerNumber(KNOWN, 0, 5);
        device.answerNumber(KNOWN, 255, structure(ObjectCode::Var, 6));
        device.answerNumber(VAR, 255, structure(ObjectCode::Var, 7));
        device.answerNumber(ARRAY, 255, structure(ObjectCode::Array, 7));
        for (uint8_t element = 1; element <= 3; ++element) {
            device.answerNumber(ARRAY, element, element);
        }
        device.answerNumber(RECORD, 255, structure(ObjectCode::Record, LAYOUT));
        device.answerNumber(LAYOUT, 255, structure(ObjectCode::Defstruct, 0));
        device.answerNumberArray(LAYOUT, {2, 7, 7});
    }

    // One round of the look-ups, starting at a different one for each thread.
    void lookUpAll(int first) {
        for (size_t i = 0; i < std::size(LOOK_UPS); ++i) {
            if (!LOOK_UPS[(static_cast<size_t>(first) + i) % std::size(LOOK_UPS)](od)) {
                wrong = true;
            }
        }
    }

    kvtest::ScriptedAccessor device;
    ObjectDictionaryCore od{CommDescriptor{DeviceHandleAccess::make(0x00010001), &device, &device.mutex}};
    std::atomic<bool> wrong{false};
};

TEST_F(DiscoveryThreads, EachEntryIsLearntOnceWhileOthersReadIt) {
    constexpr int ROUNDS = 100;
    constexpr int READERS = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < READERS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                lookUpAll(t + round);
            }
        });
    }
    // A callback of the accessor runs with its lock held and may look the
    // dictionary up.
    threads.emplace_back([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            std::lock_guard<std::recursive_timed_mutex> lock(device.mutex);
            lookUpAll(round);
        }
    });
    // Assigning the dictionary to another device copies it, under the
    // accessor's lock.
    threads.emplace_back([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            std::lock_guard<std::recursive_timed_mutex> lock(device.mutex);
            const ObjectDictionaryCore copy(CommDescriptor{DeviceHandleAccess::make(0x00010002), nullptr}, od);
            const ObjectEntryCore* record = copy.findEntry(RECORD);
            if (record != nullptr && (&record->getParent() != &copy || record->getSubEntryCount() != 3)) {
                wrong = true;
            }
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_FALSE(wrong);
    for (const uint16_t index : {KNOWN, VAR, ARRAY, RECORD, LAYOUT}) {
        EXPECT_EQ(structureReads(device, index), 1u) << "index " << std::hex << index;
    }
    EXPECT_EQ(structureReads(device, ABSENT), static_cast<size_t>((READERS + 1) * ROUNDS));
    EXPECT_EQ(od.getEntryCount(), 5u);
    EXPECT_EQ(od.findEntry(ARRAY)->getSubEntryCount(), 4u);
}

} // namespace
} // namespace kvc
