// The ProfinetDCP interface as the Java binding is built against it.
#include <gtest/gtest.h>

#include "fixtures/vtable_slot.hpp"
#include "kelvora/core/profinet_dcp.hpp"

namespace {

// Each virtual method's slot index, from kvtest::vtableSlot, must equal a fixed number.
// Reordering, adding or removing a virtual method earlier in ProfinetDCP shifts later slots and
// fails this test.
TEST(ProfinetDcpInterface, SlotOrderIsTheOneCallersAreBuiltAgainst) {
    using kvc::ProfinetDCP;
    // Slots 0 and 1 are the two destructor entries.
    const std::pair<int, int> slots[] = {
        {kvtest::vtableSlot(&ProfinetDCP::getScanTimeout), 2},
        {kvtest::vtableSlot(&ProfinetDCP::setScanTimeout), 3},
        {kvtest::vtableSlot(&ProfinetDCP::getResponseTimeout), 4},
        {kvtest::vtableSlot(&ProfinetDCP::setResponseTimeout), 5},
        {kvtest::vtableSlot(&ProfinetDCP::isServiceAvailable), 6},
        {kvtest::vtableSlot(&ProfinetDCP::scanProfinetDevices), 7},
        {kvtest::vtableSlot(&ProfinetDCP::setupProfinetDevice), 8},
        {kvtest::vtableSlot(&ProfinetDCP::resetProfinetDevice), 9},
        {kvtest::vtableSlot(&ProfinetDCP::blinkProfinetDevice), 10},
        {kvtest::vtableSlot(&ProfinetDCP::validateProfinetDeviceIp), 11},
    };
    // EXPECT_EQ does not abort, so one run reports every slot that moved.
    for (const auto& [actual, wanted] : slots) {
        EXPECT_EQ(actual, wanted);
    }
}

} // namespace
