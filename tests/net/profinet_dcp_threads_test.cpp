// Profinet DCP operations from several threads at once on one adapter: each
// sees the others' answers as other frames and skips them. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fixtures/dcp_responder.hpp"
#include "fixtures/namespace_test.hpp"
#include "net/profinet_dcp_impl.hpp"

namespace {

using DcpThreads = kvtest::NamespaceTest;
using kvtest::operator+;

TEST_F(DcpThreads, ConcurrentSetsOnOneAdapterEachGetTheirOwnAnswer) {
    std::vector<kvtest::EmulatedDevice> devices;
    // Three emulated devices whose addresses differ only in the last byte, 1 to 3, all answered by
    // one responder on the test interface.
    for (uint8_t n = 1; n <= 3; ++n) {
        kvtest::EmulatedDevice d;
        d.mac = kvtest::hex("02 6b 76 ee 00") + kvtest::Bytes{n};
        devices.push_back(d);
    }
    kvtest::DcpResponder responder(*pair, devices);
    ASSERT_TRUE(responder.ok());

    kvc::ProfinetDCPImpl dcp(300, 5000);
    const kvc::BusHardwareId bus("Network", "Profinet DCP", pair->hostInterface, "threads");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < devices.size(); ++t) {
        // There is one thread per device, and each blinks its own device 30 times through the
        // shared dcp object, so 3 × 30 = 90 requests must reach the responder with none failing.
        threads.emplace_back([&, t] {
            kvc::ProfinetDevice device;
            std::copy(devices[t].mac.begin(), devices[t].mac.end(), device.macAddress.begin());
            for (int i = 0; i < 30; ++i) {
                if (dcp.blinkProfinetDevice(bus, device).hasError()) {
                    ++failures;
                }
                // This changes the shared time-out while the other threads are mid-request, so
                // TSan checks these writes against their requests.
                dcp.setResponseTimeout(5000 + static_cast<uint32_t>(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(responder.receivedCount(), 90u);
}

} // namespace
