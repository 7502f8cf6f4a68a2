/*
 * Checks the value behaviour of OpenBusHardwareReference: its usage counter, option map, id and
 * three plug-in pointers under construction, copy, swap and move. Record holds one set of
 * constructor arguments with distinct dummy plug-in pointers, builds references from it and checks
 * a reference against it. can and modbus are two differing sets, so after a swap or assignment
 * each check shows which set ended where.
 */
#include <gtest/gtest.h>

#include "core/open_bus_hardware_reference.hpp"

using namespace kvc;

namespace {

// Distinct plug-in pointers that are compared, never called.
template <typename T>
std::shared_ptr<T> marker() {
    // The returned pointer aliases an owned int, so each call gives a fresh address that its
    // control block keeps alive; nothing is ever accessed through it as T.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

struct Record {
    BusHardwareId id;
    std::map<std::string, std::string> options;
    std::shared_ptr<IPluginApi> api = marker<IPluginApi>();
    std::shared_ptr<IPluginMeta> meta = marker<IPluginMeta>();
    std::shared_ptr<IPluginOd> od = marker<IPluginOd>();

    // Each call builds a new reference whose counter starts at 0.
    OpenBusHardwareReference make() const { return OpenBusHardwareReference(id, options, api, meta, od); }

    // Plug-in pointers are compared by identity, so a match shows the very same markers were
    // carried over.
    void expectHeldBy(const OpenBusHardwareReference& reference) const {
        EXPECT_TRUE(reference.getBusHardwareId().equals(id));
        EXPECT_EQ(reference.getBusHardwareId().getName(), id.getName());
        EXPECT_EQ(reference.getBusHardwareOptions(), options);
        EXPECT_EQ(reference.getPluginApi(), api);
        EXPECT_EQ(reference.getPluginMeta(), meta);
        EXPECT_EQ(reference.getPluginOd(), od);
    }
};

const Record can{BusHardwareId("IXXAT", "CANopen", "usb0", "left"), {{"CAN Baud Rate", "1000k"}}};
const Record modbus{BusHardwareId("Serial", "Modbus RTU", "/dev/ttyS0", "right"),
                    {{"Serial Baud Rate", "19200"}, {"Serial Parity", "even"}}};

} // namespace

// Decrement stops at 0 instead of wrapping, for both prefix and postfix forms. A copy takes the
// count at copy time and then counts on its own.
TEST(OpenBusHardwareReference, CounterStartsAtZeroAndNeverGoesBelow) {
    OpenBusHardwareReference reference = can.make();
    EXPECT_EQ(reference.getCounter(), 0u);
    --reference;
    EXPECT_EQ(reference.getCounter(), 0u);
    EXPECT_EQ((reference--).getCounter(), 0u);
    EXPECT_EQ(reference.getCounter(), 0u);

    ++reference;
    OpenBusHardwareReference copy(reference);
    EXPECT_EQ(copy.getCounter(), 1u);
    ++reference;
    EXPECT_EQ(copy.getCounter(), 1u) << "a copy counts on its own";
    --reference;
    EXPECT_EQ(reference.getCounter(), 1u);
}

// Three prefix increments give 3. Postfix returns a copy holding the old count, 3 then 4, while
// the object moves on; that copy also carries the id, options and plug-ins.
TEST(OpenBusHardwareReference, PostfixOperatorsAnswerTheCountBeforeTheChange) {
    OpenBusHardwareReference reference = can.make();
    ++ ++ ++reference;
    const OpenBusHardwareReference before = reference++;
    EXPECT_EQ(before.getCounter(), 3u);
    EXPECT_EQ(reference.getCounter(), 4u);
    const OpenBusHardwareReference beforeDown = reference--;
    EXPECT_EQ(beforeDown.getCounter(), 4u);
    EXPECT_EQ(reference.getCounter(), 3u);
    can.expectHeldBy(before);
}

// The options come back by value, so editing the returned map leaves the reference's own map
// unchanged.
TEST(OpenBusHardwareReference, OptionsAreHandedOutAsCopies) {
    OpenBusHardwareReference reference = can.make();
    auto options = reference.getBusHardwareOptions();
    options["CAN Baud Rate"] = "125k";
    options["extra"] = "1";
    EXPECT_EQ(reference.getBusHardwareOptions(), can.options);
}

// Swap trades the counters too: left had 1 and right 2, and afterwards left has 2. Copy assignment
// and move construction carry the count along with the rest.
TEST(OpenBusHardwareReference, SwapCopyAndMoveCarryEverything) {
    OpenBusHardwareReference left = can.make();
    OpenBusHardwareReference right = modbus.make();
    ++left;
    ++ ++right;
    left.swap(right);
    modbus.expectHeldBy(left);
    can.expectHeldBy(right);
    EXPECT_EQ(left.getCounter(), 2u);
    EXPECT_EQ(right.getCounter(), 1u);

    OpenBusHardwareReference assigned = can.make();
    assigned = left;
    modbus.expectHeldBy(assigned);
    EXPECT_EQ(assigned.getCounter(), 2u);

    OpenBusHardwareReference moved(std::move(left));
    modbus.expectHeldBy(moved);
    EXPECT_EQ(moved.getCounter(), 2u);
    // The source keeps its id and counter and loses options and plug-in.
    EXPECT_TRUE(left.getBusHardwareId().equals(modbus.id));
    EXPECT_EQ(left.getCounter(), 2u);
    EXPECT_TRUE(left.getBusHardwareOptions().empty());
    EXPECT_EQ(left.getPluginApi(), nullptr);
    EXPECT_EQ(left.getPluginMeta(), nullptr);
    EXPECT_EQ(left.getPluginOd(), nullptr);

    // Move assignment swaps.
    OpenBusHardwareReference target = can.make();
    // The target's former can set ends up in moved, which the check below relies on.
    target = std::move(moved);
    modbus.expectHeldBy(target);
    can.expectHeldBy(moved);
}
