/*
 * Tests the network adapter service. It covers the shared filter rule and argument checks, then,
 * inside a private network namespace with known adapters, enumeration, filtering with and without
 * the cache, lookups by name prefix, cache lifetime and cursor operations. Enumerations share one
 * cached list reached through IEnumNetworkAdaptersImpl::cacheEnumNetworkAdapters. Enumerators and
 * service objects hold it, and it is dropped when the last holder releases it, so each namespace
 * test checks through inside() that it starts and ends with no cache. Records from Next point into
 * that list and are read only while an enumerator is held.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "platform/network_adapters_impl.hpp"
#include "fixtures/privileged.hpp"
#include "platform/network_namespace.hpp"
#include "platform/service_object.hpp"

namespace {

using Cache = IEnumNetworkAdaptersImpl;

// A service object always made for IID_INetworkAdapters.
struct Adapters : ServiceObject<INetworkAdapters> {
    Adapters() : ServiceObject(IID_INetworkAdapters) {}
};

// Deleter for unique_ptr: it gives back the enumerator's reference instead of deleting it.
struct EnumReleaser {
    void operator()(IEnumNetworkAdapters* list) const { list->Release(); }
};
using EnumPtr = std::unique_ptr<IEnumNetworkAdapters, EnumReleaser>;

// Fetches one record at a time until Next stops returning S_OK. The copied records keep pointers
// into the enumerator's texts, so use them only while it is held.
std::vector<_NETWORK_ADAPTER_INFO> readAll(IEnumNetworkAdapters* list) {
    std::vector<_NETWORK_ADAPTER_INFO> records;
    _NETWORK_ADAPTER_INFO record;
    while (list->Next(1, &record, nullptr) == S_OK) {
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> namesOf(const std::vector<_NETWORK_ADAPTER_INFO>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) {
        names.emplace_back(record.name);
    }
    return names;
}

// Compares every byte of the struct, padding included, so a record the service cleared is told
// apart from one it only partly wrote.
bool isAllZero(const _NETWORK_ADAPTER_INFO& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(NetworkAdapterFilter, OneRuleForScanAndCache) {
    constexpr uint32_t UP = NETWORK_ADAPTER_UP, LOOP = NETWORK_ADAPTER_LOOPBACK, V4 = NETWORK_ADAPTER_IPV4,
                       V6 = NETWORK_ADAPTER_IPV6;
    struct Case {
        const char* recordName;
        uint32_t recordFlags;
        const char* name;
        uint32_t filter;
        bool taken;
    };
    // The rows fit one rule. With no name and no filter, every record is taken. Otherwise a
    // loopback record needs the loopback bit, UP requires an up adapter, the IPv4 and IPv6 bits
    // take a record having either, and the name must be a case-sensitive prefix.
    const Case cases[] = {
        {"lo", UP | LOOP | V4, "", 0, true},        // no name, no filter: everything
        {"lo", UP | LOOP | V4, "", V4, false},      // loopback needs the loopback bit
        {"lo", UP | LOOP | V4, "", V4 | LOOP, true},
        {"lo", UP | LOOP | V4, "l", 0, false},      // a name alone still leaves loopback out
        {"eth0", V4, "", UP, false},
        {"eth0", UP | V4, "", UP, true},
        {"eth0", UP | V6, "", V4, false},
        {"eth0", UP | V6, "", V4 | V6, true},
        {"eth0", UP | V4, "eth", 0, true},          // the name is a prefix
        {"eth0", UP | V4, "eth01", 0, false},
        {"eth0", UP | V4, "eTh", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cache::isTaken(c.recordName, c.recordFlags, c.name, std::strlen(c.name), c.filter), c.taken)
            << c.recordName << " flags " << c.recordFlags << " name '" << c.name << "' filter " << c.filter;
    }
}

TEST(NetworkAdapters, RefusesBadArguments) {
    Adapters adapters;
    short cache = 0;
    EXPECT_EQ(adapters->get_UseCacheAllowed(&cache), S_OK);
    // The cache starts allowed (-1); only -1 and 0 are accepted, and 1 is refused.
    EXPECT_EQ(cache, -1);
    EXPECT_EQ(adapters->get_UseCacheAllowed(nullptr), E_POINTER);
    EXPECT_EQ(adapters->put_UseCacheAllowed(1), E_INVALIDARG);
    EXPECT_EQ(adapters->put_UseCacheAllowed(0), S_OK);
    EXPECT_EQ(adapters->get_UseCacheAllowed(&cache), S_OK);
    EXPECT_EQ(cache, 0);

    EXPECT_EQ(adapters->Enum(nullptr, 0), E_POINTER);
    // A non-null sentinel, so the refusal of the unknown flag below is seen to clear the out
    // pointer.
    IEnumNetworkAdapters* list = reinterpret_cast<IEnumNetworkAdapters*>(&cache);
    EXPECT_EQ(adapters->Enum(&list, 0x10), E_INVALIDARG);
    EXPECT_EQ(list, nullptr);

    EXPECT_EQ(adapters->GetNetworkAdapterInfo(nullptr), E_POINTER);
    _NETWORK_ADAPTER_INFO info{};
    EXPECT_EQ(adapters->GetNetworkAdapterInfo(&info), E_INVALIDARG);
    info.name = "";
    EXPECT_EQ(adapters->GetNetworkAdapterInfo(&info), E_INVALIDARG);
    info.name = "lo";
    info.flags = 0x20;
    EXPECT_EQ(adapters->GetNetworkAdapterInfo(&info), E_INVALIDARG);
    // A refused flag leaves the whole record zeroed, including the name set above.
    EXPECT_TRUE(isAllZero(info));

    EXPECT_EQ(adapters->IsNetworkAdapterUp(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(adapters->IsNetworkAdapterUp("", 0), E_INVALIDARG);
}

TEST(NetworkAdapters, QueryInterfaceGivesTheSamePointer) {
    Adapters adapters;
    void* again = nullptr;
    ASSERT_EQ(adapters->QueryInterface(IID_INetworkAdapters, &again), S_OK);
    EXPECT_EQ(again, static_cast<void*>(adapters.service));
    // One reference remains after the query's is given back: the one the service object holds.
    EXPECT_EQ(adapters->Release(), 1u);
}

// A namespace with adapters that exercise every description and flag rule,
// listed in this order (interface index order; a veth pair's peer is made
// first):
//   lo     loopback, up, 127.0.0.1 and ::1
//   enp7   up, two IPv4 addresses and one IPv6 address, known MAC
//   wlx7   up (renamed from another name), one IPv4 address
//   d      down, one IPv4 address
//   en127  up, a 127.x address, so loopback whatever its name
//   x9,y9  no address: never listed
class AdapterNamespace : public ::testing::Test {
protected:
    // Skips unless namespaces can be made, then builds the adapters described above with the ip
    // tool.
    void SetUp() override {
        if (!NetworkNamespace::available()) {
            KV_SKIP_UNPRIVILEGED("needs root and the ip tool");
        }
        space = std::make_unique<NetworkNamespace>();
        ASSERT_TRUE(space->ok());
        // Renaming tmp7 gives wlx7 a name it was not created with; x9 and y9 get no address here,
        // so neither is listed.
        const char* commands[] = {
            "link set lo up",
            "link add name tmp7 type veth peer name enp7",
            "link set tmp7 name wlx7",
            "link add name en127 type veth peer name d",
            "link add name y9 type veth peer name x9",
            "link set enp7 addrgenmode none",
            "link set wlx7 addrgenmode none",
            "link set dev d addrgenmode none",
            "link set en127 addrgenmode none",
            "link set enp7 address 02:00:00:00:07:01",
            "addr add 10.11.0.1/24 dev enp7",
            "addr add 10.12.0.2/16 dev enp7",
            "addr add fd00::7/64 dev enp7 nodad",
            "addr add 10.13.0.1/24 dev wlx7",
            "addr add 10.14.0.1/24 dev d",
            "addr add 127.5.0.1/8 dev en127",
            "link set enp7 up",
            "link set wlx7 up",
            "link set en127 up",
        };
        // addrgenmode none keeps the kernel from adding IPv6 link-local addresses, so enp7's
        // address is the only IPv6 address outside lo. nodad makes that address usable without
        // waiting for duplicate detection.
        for (const char* command : commands) {
            ASSERT_TRUE(space->ip(command)) << command;
        }
    }

    // Runs work inside the namespace with no cache left over from before.
    template <class Work>
    void inside(Work work) {
        // A cache left by an earlier test would make the adapters seen here depend on test order.
        ASSERT_EQ(Cache::cacheEnumNetworkAdapters.load(), nullptr);
        ASSERT_TRUE(space->inside(work));
        // Every enumerator and service made inside must be released by the end.
        EXPECT_EQ(Cache::cacheEnumNetworkAdapters.load(), nullptr) << "an enumeration was leaked";
    }

    std::unique_ptr<NetworkNamespace> space;
};

TEST_F(AdapterNamespace, EnumListsEveryAdapterWithAnAddressOnce) {
    inside([] {
        Adapters adapters;
        IEnumNetworkAdapters* raw = nullptr;
        ASSERT_EQ(adapters->Enum(&raw, 0), S_OK);
        EnumPtr list(raw);
        const auto records = readAll(list.get());
        // x9 and y9 have no address and are left out; lo comes first by interface index.
        ASSERT_EQ(namesOf(records), (std::vector<std::string>{"lo", "enp7", "wlx7", "d", "en127"}));

        struct Expected {
            const char* description;
            uint32_t flags;
        };
        const Expected expected[] = {
            {"lo (Loopback interface)", NETWORK_ADAPTER_UP | NETWORK_ADAPTER_LOOPBACK | NETWORK_ADAPTER_IPV4 |
                                            NETWORK_ADAPTER_IPV6},
            {"enp7 (Ethernet interface)", NETWORK_ADAPTER_UP | NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6},
            {"wlx7 (Wireless interface)", NETWORK_ADAPTER_UP | NETWORK_ADAPTER_IPV4},
            {"d (Network interface)", NETWORK_ADAPTER_IPV4},
            {"en127 (Loopback interface)", NETWORK_ADAPTER_UP | NETWORK_ADAPTER_LOOPBACK | NETWORK_ADAPTER_IPV4},
        };
        for (size_t i = 0; i < records.size(); ++i) {
            const _NETWORK_ADAPTER_INFO& record = records[i];
            EXPECT_STREQ(record.description, expected[i].description);
            EXPECT_EQ(record.flags, expected[i].flags) << record.name;
            EXPECT_EQ(record.ipv4IfIndex, if_nametoindex(record.name)) << record.name;
            // Six bytes for every adapter, including lo, whose address is all zeros.
            EXPECT_EQ(record.physAddrLength, 6u) << record.name;
        }

        const _NETWORK_ADAPTER_INFO& lo = records[0];
        EXPECT_EQ(lo.ipv4Address, htonl(0x7F000001));
        EXPECT_EQ(lo.ipv4Mask, htonl(0xFF000000));
        EXPECT_EQ(lo.ipv6IfIndex, lo.ipv4IfIndex);
        const uint8_t zeros[8] = {};
        EXPECT_EQ(std::memcmp(lo.physAddr, zeros, 8), 0);

        // Two IPv4 addresses make one record; address and mask stay a pair.
        const _NETWORK_ADAPTER_INFO& enp7 = records[1];
        const bool first = enp7.ipv4Address == htonl(0x0A0B0001) && enp7.ipv4Mask == htonl(0xFFFFFF00);
        const bool second = enp7.ipv4Address == htonl(0x0A0C0002) && enp7.ipv4Mask == htonl(0xFFFF0000);
        EXPECT_TRUE(first || second);
        const uint8_t mac[8] = {0x02, 0, 0, 0, 0x07, 0x01, 0, 0};
        EXPECT_EQ(std::memcmp(enp7.physAddr, mac, 8), 0);
        const uint8_t fd00[16] = {0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
        EXPECT_EQ(std::memcmp(enp7.ipv6Address, fd00, 16), 0);
        EXPECT_EQ(enp7.ipv6IfIndex, enp7.ipv4IfIndex);

        // wlx7 has no IPv6 address, so no IPv6 index is filled in.
        EXPECT_EQ(records[2].ipv6IfIndex, 0u); // no IPv6 entry, index not learned
    });
}

TEST_F(AdapterNamespace, FiltersGiveTheSameAnswerFromCacheAndScan) {
    inside([] {
        struct Case {
            uint32_t filter;
            std::vector<std::string> names;
        };
        // Example: the IPv4 filter drops lo and en127 as loopback, leaving enp7, wlx7 and d;
        // adding the loopback bit brings both back.
        const Case cases[] = {
            {0, {"lo", "enp7", "wlx7", "d", "en127"}},
            {NETWORK_ADAPTER_IPV4, {"enp7", "wlx7", "d"}},
            {NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_LOOPBACK, {"lo", "enp7", "wlx7", "d", "en127"}},
            {NETWORK_ADAPTER_UP, {"enp7", "wlx7"}},
            {NETWORK_ADAPTER_UP | NETWORK_ADAPTER_LOOPBACK, {"lo", "enp7", "wlx7", "en127"}},
            {NETWORK_ADAPTER_IPV6, {"enp7"}},
            {NETWORK_ADAPTER_IPV6 | NETWORK_ADAPTER_LOOPBACK, {"lo", "enp7"}},
            {NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6, {"enp7", "wlx7", "d"}},
        };
        // -1 reads through the cache and 0 scans each time. Both must give the same lists, which
        // shows the scan and the cache apply one filter rule.
        for (short useCache : {-1, 0}) {
            Adapters adapters;
            ASSERT_EQ(adapters->put_UseCacheAllowed(useCache), S_OK);
            for (const Case& c : cases) {
                IEnumNetworkAdapters* raw = nullptr;
                ASSERT_EQ(adapters->Enum(&raw, c.filter), S_OK);
                EnumPtr list(raw);
                EXPECT_EQ(namesOf(readAll(list.get())), c.names) << "filter " << c.filter << " cache " << useCache;
            }
        }
    });
}

TEST_F(AdapterNamespace, LooksAdaptersUpByNamePrefix) {
    inside([] {
        Adapters adapters;
        struct Case {
            const char* name;
            uint32_t filter;
            const char* found; // null: S_FALSE and an all-zero record
        };
        // 'en' finds enp7 before en127 by enumeration order; 'd' with the up filter fails because
        // d is down.
        const Case cases[] = {
            {"en", 0, "enp7"},      // the first match in enumeration order
            {"wl", 0, "wlx7"},
            {"en1", 0, nullptr},    // a loopback adapter needs the loopback bit
            {"en1", NETWORK_ADAPTER_LOOPBACK, "en127"},
            {"d", NETWORK_ADAPTER_UP, nullptr},
            {"zz", 0, nullptr},
        };
        for (const Case& c : cases) {
            _NETWORK_ADAPTER_INFO info{};
            info.name = c.name;
            info.flags = c.filter;
            const HRESULT result = adapters->GetNetworkAdapterInfo(&info);
            if (c.found != nullptr) {
                EXPECT_EQ(result, S_OK) << c.name;
                EXPECT_STREQ(info.name, c.found);
            } else {
                EXPECT_EQ(result, S_FALSE) << c.name;
                EXPECT_TRUE(isAllZero(info)) << c.name;
            }
        }

        // A name that points into the texts of the previous answer, which the
        // next call frees (nothing else holds the cache).
        _NETWORK_ADAPTER_INFO info{};
        info.name = "wl";
        ASSERT_EQ(adapters->GetNetworkAdapterInfo(&info), S_OK);
        // The second call is given a name that lies inside the texts it frees, and must still
        // answer wlx7.
        ASSERT_EQ(adapters->GetNetworkAdapterInfo(&info), S_OK);
        EXPECT_STREQ(info.name, "wlx7");
        EXPECT_EQ(adapters->IsNetworkAdapterUp(info.name, 0), S_OK);

        EXPECT_EQ(adapters->IsNetworkAdapterUp("enp7", 0), S_OK);
        EXPECT_EQ(adapters->IsNetworkAdapterUp("d", NETWORK_ADAPTER_UP), S_FALSE); // found, but down
        EXPECT_EQ(adapters->IsNetworkAdapterUp("zz", 0), S_FALSE);
        // Invalid flags are refused even for an existing adapter.
        EXPECT_EQ(adapters->IsNetworkAdapterUp("d", 0x10), E_INVALIDARG);
    });
}

TEST_F(AdapterNamespace, CacheServesHoldersAndScansAgainWhenReleased) {
    NetworkNamespace& space = *this->space;
    // The namespace is captured so the lambda can change it while the cache is held.
    inside([&space] {
        Adapters first;
        Adapters second;
        IEnumNetworkAdapters* raw = nullptr;
        ASSERT_EQ(first->Enum(&raw, 0), S_OK);
        EnumPtr held(raw);
        const auto before = readAll(held.get());

        // A change while the cache is held is not seen: no new scan.
        ASSERT_TRUE(space.ip("addr add 10.15.0.1/24 dev x9"));
        ASSERT_EQ(second->Enum(&raw, 0), S_OK);
        EnumPtr again(raw);
        const auto during = readAll(again.get());
        ASSERT_EQ(during.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(during[i].name, before[i].name); // the same texts, not equal copies
            EXPECT_EQ(during[i].description, before[i].description);
        }

        // Once nobody holds the cache, the next call scans again.
        held.reset();
        again.reset();
        // The service objects hold the cache too; it becomes null only after both have given their
        // references back along with the enumerators.
        first.service->Release();
        first.service = nullptr;
        second.service->Release();
        second.service = nullptr;
        EXPECT_EQ(Cache::cacheEnumNetworkAdapters.load(), nullptr);
        Adapters third;
        ASSERT_EQ(third->Enum(&raw, 0), S_OK);
        EnumPtr fresh(raw);
        // The fresh scan sees x9's new address, and x9 lists last, after the adapters from SetUp.
        EXPECT_EQ(namesOf(readAll(fresh.get())).back(), "x9");
    });
}

TEST_F(AdapterNamespace, CursorOperationsAndClones) {
    inside([] {
        for (short useCache : {-1, 0}) {
            Adapters adapters;
            ASSERT_EQ(adapters->put_UseCacheAllowed(useCache), S_OK);
            IEnumNetworkAdapters* raw = nullptr;
            ASSERT_EQ(adapters->Enum(&raw, 0), S_OK); // five records
            EnumPtr list(raw);

            // 9 here and the 0xAB fill below are sentinels showing which outputs each call writes.
            uint32_t fetched = 9;
            _NETWORK_ADAPTER_INFO slots[5];
            EXPECT_EQ(list->Next(0, slots, &fetched), S_OK);
            EXPECT_EQ(fetched, 0u);
            EXPECT_EQ(list->Next(1, nullptr, &fetched), E_POINTER);
            EXPECT_EQ(list->Skip(0), S_OK);
            // Skip(3) from the start leaves the cursor on d, the fourth record.
            EXPECT_EQ(list->Skip(3), S_OK);

            std::memset(slots, 0xAB, sizeof(slots));
            EXPECT_EQ(list->Next(5, slots, &fetched), S_FALSE);
            EXPECT_EQ(fetched, 2u);
            EXPECT_STREQ(slots[0].name, "d");
            EXPECT_STREQ(slots[1].name, "en127");
            // Only two records remain; the three unused slots are zeroed, not left as they were.
            EXPECT_TRUE(isAllZero(slots[2]) && isAllZero(slots[3]) && isAllZero(slots[4]));

            // A clone starts at the first record whatever the cursor.
            IEnumNetworkAdapters* cloned = nullptr;
            EXPECT_EQ(list->Clone(nullptr), E_POINTER);
            ASSERT_EQ(list->Clone(&cloned), S_OK);
            EnumPtr clone(cloned);
            EXPECT_EQ(list->Reset(), S_OK);
            // Skipping past the five records answers S_FALSE and leaves nothing for Next.
            EXPECT_EQ(list->Skip(6), S_FALSE);
            EXPECT_EQ(list->Next(1, slots, &fetched), S_FALSE);
            EXPECT_EQ(fetched, 0u);

            // The clone outlives the enumerator and the service it came from.
            list.reset();
            adapters.service->Release();
            adapters.service = nullptr;
            EXPECT_EQ(namesOf(readAll(clone.get())), (std::vector<std::string>{"lo", "enp7", "wlx7", "d", "en127"}));
            clone->Reset();
            EXPECT_EQ(clone->Next(1, slots, nullptr), S_OK);
            EXPECT_STREQ(slots[0].description, "lo (Loopback interface)");
        }
    });
}

} // namespace
