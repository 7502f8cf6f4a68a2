/*
 * Compares an adapter enumeration served from a cache with one that scans every time. The cache is
 * allowed only while a second adapter object holds an enumeration open. Both benchmarks obtain
 * their objects through KvGetClassObject, and a missing service skips the benchmark with an error.
 */
#include <benchmark/benchmark.h>

#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"

namespace {

// Returns null when the class object cannot be obtained; otherwise the caller must Release the
// result. The benchmarks below pass -1 to allow the cache and 0 to forbid it.
INetworkAdapters* createAdapters(short useCache) {
    IUnknown* unknown = nullptr;
    if (KvGetClassObject(unknown, IID_INetworkAdapters, nullptr) != S_OK) {
        return nullptr;
    }
    auto* adapters = static_cast<INetworkAdapters*>(unknown);
    adapters->put_UseCacheAllowed(useCache);
    return adapters;
}

// Rewinds before and after reading, so that the same list can be read again. The returned pointer,
// not its text, is what the cache check compares.
const char* firstName(IEnumNetworkAdapters* list) {
    _NETWORK_ADAPTER_INFO record{};
    list->Reset();
    list->Next(1, &record, nullptr);
    list->Reset();
    return record.name;
}

// A second Enum while an enumeration is held is served from the cache: no
// getifaddrs, no ioctl, only filtering pointers. Compare with BM_EnumScan.
void BM_EnumFromCache(benchmark::State& state) {
    INetworkAdapters* adapters = createAdapters(-1);
    INetworkAdapters* holder = createAdapters(-1);
    IEnumNetworkAdapters* held = nullptr;
    // The holder's enumeration stays open through the timed loop, which lets Enum on the other
    // object be served from the cache.
    if (adapters == nullptr || holder == nullptr || holder->Enum(&held, 0) != S_OK) {
        state.SkipWithError("no adapter service");
        return;
    }
    const char* cachedName = firstName(held);
    for (auto _ : state) {
        IEnumNetworkAdapters* list = nullptr;
        adapters->Enum(&list, 0);
        benchmark::DoNotOptimize(list);
        list->Release();
    }
    IEnumNetworkAdapters* last = nullptr;
    adapters->Enum(&last, 0);
    // Equal addresses show that the same cached record came back; equal texts alone would not.
    if (firstName(last) != cachedName) {
        state.SkipWithError("the cache was not used"); // a new scan interns new texts
    }
    last->Release();
    held->Release();
    holder->Release();
    adapters->Release();
}
BENCHMARK(BM_EnumFromCache);

void BM_EnumScan(benchmark::State& state) {
    INetworkAdapters* adapters = createAdapters(0);
    if (adapters == nullptr) {
        state.SkipWithError("no adapter service");
        return;
    }
    for (auto _ : state) {
        IEnumNetworkAdapters* list = nullptr;
        adapters->Enum(&list, 0);
        benchmark::DoNotOptimize(list);
        list->Release();
    }
    adapters->Release();
}
BENCHMARK(BM_EnumScan);

} // namespace
