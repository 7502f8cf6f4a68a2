#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>

#include "core/free_slots.hpp"

using kvc::FreeSlots;

namespace {

constexpr size_t SLOTS = 16384;

std::optional<size_t> lowestOf(const std::set<size_t>& reference) {
    return reference.empty() ? std::nullopt : std::optional<size_t>(*reference.begin());
}

} // namespace

TEST(FreeSlots, NamesTheLowestAcrossWordAndSummaryBoundaries) {
    FreeSlots<SLOTS> slots;
    EXPECT_EQ(slots.lowest(), std::nullopt);
    // Steps and the lowest member after each: slots at the edges of a word
    // (64 slots) and of a summary word (4096 slots).
    const struct {
        bool insert;
        size_t slot;
        std::optional<size_t> lowest;
    } steps[] = {
        {true, SLOTS - 1, SLOTS - 1}, {true, 4096, 4096},         {true, 4095, 4095}, {true, 64, 64},
        {true, 63, 63},               {false, 63, 64},            {false, 64, 4095},  {false, 4095, 4096},
        {false, 4096, SLOTS - 1},     {false, SLOTS - 1, std::nullopt}, {true, 0, 0},
        // Erasing a slot that is not a member changes nothing.
        {false, 1, 0},
    };
    for (const auto& step : steps) {
        if (step.insert) {
            slots.insert(step.slot);
        } else {
            slots.erase(step.slot);
        }
        EXPECT_EQ(slots.lowest(), step.lowest) << (step.insert ? "insert " : "erase ") << step.slot;
    }
}

TEST(FreeSlots, AgreesWithAnOrderedSetOverManyChanges) {
    FreeSlots<SLOTS> slots;
    std::set<size_t> reference;
    std::mt19937 random(12345);
    // Slots crowd into a few words at times and spread out at others.
    std::uniform_int_distribution<size_t> anywhere(0, SLOTS - 1);
    std::uniform_int_distribution<size_t> nearby(0, 200);
    for (int change = 0; change < 200000; ++change) {
        const size_t slot = change % 3 == 0 ? anywhere(random) : nearby(random);
        if (random() % 2 == 0) {
            slots.insert(slot);
            reference.insert(slot);
        } else {
            slots.erase(slot);
            reference.erase(slot);
        }
        ASSERT_EQ(slots.lowest(), lowestOf(reference)) << "after change " << change;
    }
}
