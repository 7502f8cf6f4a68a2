/*
 * Runs four threads of 300 rounds each. Every round makes a service object, enumerates, clones,
 * walks the clone, looks up 'lo' and releases everything. At the end the test expects the shared
 * cache pointer to be null again.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kelvora/platform/kvcomiid.hpp"
#include "platform/network_adapters_impl.hpp"
#include "platform/service_object.hpp"

namespace {

// Several threads, each with its own service object, share the cache: its
// creation, counting and destruction must stay under the cache lock while
// enumerators read the cached records without it.
TEST(NetworkAdaptersStress, ThreadsShareTheCacheSafely) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < ROUNDS; ++round) {
                ServiceObject<INetworkAdapters> adapters(IID_INetworkAdapters);
                IEnumNetworkAdapters* list = nullptr;
                // Even rounds enumerate with no filter and odd rounds with the IPv4 filter, so
                // filtered and unfiltered readings share one cache.
                ASSERT_EQ(adapters->Enum(&list, round % 2 == 0 ? 0 : NETWORK_ADAPTER_IPV4), S_OK);
                IEnumNetworkAdapters* clone = nullptr;
                ASSERT_EQ(list->Clone(&clone), S_OK);
                _NETWORK_ADAPTER_INFO record{};
                while (clone->Next(1, &record, nullptr) == S_OK) {
                    ASSERT_NE(record.name, nullptr);
                    ASSERT_NE(record.description, nullptr);
                }
                list->Release();
                _NETWORK_ADAPTER_INFO lookup{};
                lookup.name = "lo";
                const HRESULT found = adapters->GetNetworkAdapterInfo(&lookup);
                // Either answer passes: whether 'lo' is found depends on the filter rule and the
                // host's adapters, not on the threads.
                ASSERT_TRUE(found == S_OK || found == S_FALSE);
                clone->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The pointer is null only when every enumerator and service object of every thread has given
    // its reference back.
    EXPECT_EQ(IEnumNetworkAdaptersImpl::cacheEnumNetworkAdapters.load(), nullptr);
}

} // namespace
