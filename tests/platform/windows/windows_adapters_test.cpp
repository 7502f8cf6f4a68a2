// The Windows adapter scan, fed by a stand-in for GetAdaptersAddresses that
// builds the system's records in memory (wine lists the host's adapters,
// which a test cannot shape), and once by the real call.
#include "platform/windows/adapter_addresses.hpp"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace pw = platform::windows;

// Adapters as a test describes them.
struct FakeAddress {
    // AF_INET builds a sockaddr_in; any other family, AF_UNSPEC included, is written into a
    // sockaddr_in6.
    int family;
    const char* text; // dotted IPv4, or the last byte of an IPv6 address
    // Copied to OnLinkPrefixLength after narrowing to UINT8.
    ULONG prefix;
};
struct FakeAdapter {
    std::string name;
    std::wstring friendly;
    std::wstring description;
    IF_OPER_STATUS status;
    std::vector<FakeAddress> addresses;
    std::vector<BYTE> physical;
};

// What the stand-in answers and saw.
std::vector<FakeAdapter> fakeAdapters;
std::deque<ULONG> scriptedAnswers; // answers before the real listing
// Holds the family passed on the latest call.
ULONG askedFamily = 0xFFFF;
// The buffer size offered on each call, in call order.
std::vector<ULONG> offeredSizes;

// Lays the adapters out in the caller's buffer as the system does: records
// chained by Next, names and addresses behind them.
ULONG WINAPI fakeGetAdaptersAddresses(ULONG family, ULONG, void*, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
    askedFamily = family;
    offeredSizes.push_back(*size);
    if (!scriptedAnswers.empty()) {
        const ULONG answer = scriptedAnswers.front();
        scriptedAnswers.pop_front();
        if (answer == ERROR_BUFFER_OVERFLOW) {
            *size = *size + 100; // no larger than the growth rule would take
        }
        return answer;
    }
    // Records point into these static deques after the call returns, and deque push_back keeps
    // earlier elements' addresses valid as it grows, unlike vector.
    static std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicasts;
    static std::deque<sockaddr_in> ipv4s;
    static std::deque<sockaddr_in6> ipv6s;
    static std::deque<std::string> names;
    // Cleared on every listing, so only the pointers from the latest call stay valid.
    unicasts.clear();
    ipv4s.clear();
    ipv6s.clear();
    names.clear();
    auto* records = buffer;
    // Only the records themselves live in the caller's buffer, laid out one after another from its
    // start.
    std::memset(records, 0, sizeof(IP_ADAPTER_ADDRESSES) * fakeAdapters.size());
    for (size_t i = 0; i < fakeAdapters.size(); ++i) {
        const FakeAdapter& fake = fakeAdapters[i];
        IP_ADAPTER_ADDRESSES& record = records[i];
        record.Next = i + 1 < fakeAdapters.size() ? &records[i + 1] : nullptr;
        names.push_back(fake.name);
        // AdapterName is a non-const char*, so it points into a stored copy of the name.
        record.AdapterName = &names.back()[0];
        record.FriendlyName = const_cast<wchar_t*>(fake.friendly.c_str());
        record.Description = const_cast<wchar_t*>(fake.description.c_str());
        record.OperStatus = fake.status;
        // The interface indexes are 10 and 20 plus the adapter's position, so the first adapter
        // has 10 and 20.
        record.IfIndex = static_cast<ULONG>(10 + i);
        record.Ipv6IfIndex = static_cast<ULONG>(20 + i);
        record.PhysicalAddressLength = static_cast<ULONG>(fake.physical.size());
        std::memcpy(record.PhysicalAddress, fake.physical.data(), fake.physical.size());
        IP_ADAPTER_UNICAST_ADDRESS* previous = nullptr;
        for (const FakeAddress& address : fake.addresses) {
            unicasts.push_back(IP_ADAPTER_UNICAST_ADDRESS{});
            IP_ADAPTER_UNICAST_ADDRESS& unicast = unicasts.back();
            unicast.OnLinkPrefixLength = static_cast<UINT8>(address.prefix);
            if (address.family == AF_INET) {
                ipv4s.push_back(sockaddr_in{});
                ipv4s.back().sin_family = AF_INET;
                // inet_addr gives the address in network byte order, the same form the tests
                // compare against.
                ipv4s.back().sin_addr.s_addr = inet_addr(address.text);
                unicast.Address.lpSockaddr = reinterpret_cast<sockaddr*>(&ipv4s.back());
            } else {
                ipv6s.push_back(sockaddr_in6{});
                ipv6s.back().sin6_family = static_cast<ADDRESS_FAMILY>(address.family);
                // Only the last byte is set: "7" yields ::7 and "1" yields ::1.
                ipv6s.back().sin6_addr.s6_addr[15] = static_cast<u_char>(std::atoi(address.text));
                unicast.Address.lpSockaddr = reinterpret_cast<sockaddr*>(&ipv6s.back());
            }
            // Links each unicast entry onto the record's list, in the order the test listed the
            // addresses.
            if (previous == nullptr) {
                record.FirstUnicastAddress = &unicast;
            } else {
                previous->Next = &unicast;
            }
            previous = &unicast;
        }
    }
    // An empty list is answered with ERROR_NO_DATA.
    return fakeAdapters.empty() ? ERROR_NO_DATA : NO_ERROR;
}

// Runs the scan against the fake, keeping a copy of each visited entry and checking the scan's
// result against expected.
std::vector<pw::AdapterEntry> scan(uint32_t filter, HRESULT expected = S_OK) {
    std::vector<pw::AdapterEntry> found;
    EXPECT_EQ(pw::scanAdapterAddresses(
                  filter,
                  [&](pw::AdapterEntry& entry) {
                      found.push_back(entry);
                      return S_OK;
                  },
                  fakeGetAdaptersAddresses),
              expected);
    return found;
}

class WindowsAdapterScan : public ::testing::Test {
protected:
    // Resets the shared fake state, so an empty fakeAdapters list means no adapters for that test.
    void SetUp() override {
        fakeAdapters.clear();
        scriptedAnswers.clear();
        offeredSizes.clear();
    }
};

TEST_F(WindowsAdapterScan, RecordFieldsFromAllAddressesOfAnAdapter) {
    fakeAdapters = {{"{AAAA}", L"Ethernet", L"Fast NIC", IfOperStatusUp,
                     {{AF_INET, "192.168.1.5", 24}, {AF_INET6, "7", 64}, {AF_INET, "10.0.0.9", 8}},
                     {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}}};
    const auto found = scan(0);
    ASSERT_EQ(found.size(), 1u);
    const _NETWORK_ADAPTER_INFO& info = found[0].info;
    EXPECT_EQ(found[0].name, "{AAAA}");
    // A description joins the friendly name and the adapter description as "friendly
    // (description)".
    EXPECT_EQ(found[0].description, "Ethernet (Fast NIC)");
    EXPECT_EQ(info.flags, NETWORK_ADAPTER_UP | NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6);
    // Two IPv4 addresses: the last one's fields.
    EXPECT_EQ(info.ipv4Address, inet_addr("10.0.0.9"));
    EXPECT_EQ(info.ipv4Mask, inet_addr("255.0.0.0"));
    EXPECT_EQ(info.ipv4IfIndex, 10u);
    EXPECT_EQ(info.ipv6IfIndex, 20u);
    EXPECT_EQ(info.ipv6Address[15], 7);
    ASSERT_EQ(info.physAddrLength, 6u);
    EXPECT_EQ(info.physAddr[5], 0x55);
}

TEST_F(WindowsAdapterScan, DownAdaptersAreListedWithoutTheUpBit) {
    fakeAdapters = {{"{DOWN}", L"Cable out", L"", IfOperStatusDown, {{AF_INET, "192.168.2.1", 24}}, {}}};
    const auto found = scan(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.flags & NETWORK_ADAPTER_UP, 0u);
    EXPECT_EQ(found[0].description, "Cable out");
}

TEST_F(WindowsAdapterScan, AdaptersWithoutAnIpAddressAreNotListed) {
    fakeAdapters = {{"{NONE}", L"Idle", L"", IfOperStatusUp, {}, {}},
                    {"{OTHER}", L"Other family", L"", IfOperStatusUp, {{AF_UNSPEC, "1", 0}}, {}},
                    {"{ONE}", L"One", L"", IfOperStatusUp, {{AF_INET, "192.168.3.1", 24}}, {}}};
    const auto found = scan(0);
    // Adapters with no IPv4 or IPv6 address are dropped, which includes an address of family
    // AF_UNSPEC.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "{ONE}");
}

TEST_F(WindowsAdapterScan, DescriptionsFromFriendlyNameAndDescription) {
    fakeAdapters = {{"{1}", L"", L"Fast NIC", IfOperStatusUp, {{AF_INET, "192.168.4.1", 24}}, {}},
                    {"{2}", L"", L"", IfOperStatusUp, {{AF_INET, "192.168.5.1", 24}}, {}},
                    {"{3}", L"Wi-Fi", L"", IfOperStatusUp, {{AF_INET, "192.168.6.1", 24}}, {}}};
    const auto found = scan(0);
    ASSERT_EQ(found.size(), 3u);
    // An empty friendly name is replaced by "Network interface", and the parentheses are added
    // only when a description exists.
    EXPECT_EQ(found[0].description, "Network interface (Fast NIC)");
    EXPECT_EQ(found[1].description, "Network interface");
    EXPECT_EQ(found[2].description, "Wi-Fi");
}

TEST_F(WindowsAdapterScan, LoopbackComesFrom127AddressesOnly) {
    fakeAdapters = {{"{V6LO}", L"v6 loopback", L"", IfOperStatusUp, {{AF_INET6, "1", 128}}, {}},
                    {"{LO}", L"Loopback", L"", IfOperStatusUp, {{AF_INET6, "1", 128}, {AF_INET, "127.0.0.1", 8}}, {}}};
    const auto found = scan(0);
    ASSERT_EQ(found.size(), 2u);
    // ::1 alone does not make an adapter loopback; only a 127 address does.
    EXPECT_EQ(found[0].info.flags & NETWORK_ADAPTER_LOOPBACK, 0u);
    // The whole adapter is judged: its IPv6 address came first, it is still
    // loopback.
    EXPECT_NE(found[1].info.flags & NETWORK_ADAPTER_LOOPBACK, 0u);
}

TEST_F(WindowsAdapterScan, TheFilterChoosesTheFamilyAsked) {
    const struct {
        uint32_t filter;
        ULONG family;
    } cases[] = {{0, AF_UNSPEC}, {NETWORK_ADAPTER_IPV4, AF_INET}, {NETWORK_ADAPTER_IPV6, AF_INET6},
                 {NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6, AF_UNSPEC},
                 {NETWORK_ADAPTER_UP | NETWORK_ADAPTER_IPV4, AF_INET}};
    // With only the IPv4 bit the scan asks for AF_INET, with only the IPv6 bit AF_INET6, and with
    // both or neither AF_UNSPEC; the UP bit leaves the family unchanged.
    for (const auto& c : cases) {
        scan(c.filter);
        EXPECT_EQ(askedFamily, c.family) << c.filter;
    }
}

TEST_F(WindowsAdapterScan, TheBufferGrowsUntilTheListFits) {
    fakeAdapters = {{"{A}", L"A", L"", IfOperStatusUp, {{AF_INET, "192.168.7.1", 24}}, {}}};
    scriptedAnswers = {ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW};
    EXPECT_EQ(scan(0).size(), 1u);
    // Two scripted overflows and then the real listing make three calls.
    ASSERT_EQ(offeredSizes.size(), 3u);
    // Each overflow makes the fake report 100 bytes more, and the scan offers exactly that on the
    // next call: 65536, then 65636, then 65736.
    EXPECT_EQ(offeredSizes[0], 65536u);
    EXPECT_EQ(offeredSizes[1], 65636u); // the size the system asked for
    EXPECT_EQ(offeredSizes[2], 65736u);
}

TEST_F(WindowsAdapterScan, SystemAnswers) {
    EXPECT_TRUE(scan(0).empty()); // ERROR_NO_DATA: no adapters, no failure
    scriptedAnswers = {ERROR_ACCESS_DENIED};
    // A system error ends the scan with that error as an HRESULT and no entries.
    scan(0, static_cast<HRESULT>(0x80070005u));
}

TEST_F(WindowsAdapterScan, AFailingVisitEndsTheScan) {
    fakeAdapters = {{"{A}", L"A", L"", IfOperStatusUp, {{AF_INET, "192.168.8.1", 24}}, {}},
                    {"{B}", L"B", L"", IfOperStatusUp, {{AF_INET, "192.168.9.1", 24}}, {}}};
    int visits = 0;
    EXPECT_EQ(pw::scanAdapterAddresses(
                  0,
                  [&](pw::AdapterEntry&) {
                      ++visits;
                      return E_OUTOFMEMORY;
                  },
                  fakeGetAdaptersAddresses),
              E_OUTOFMEMORY);
    // The visitor's failure is returned at once, so the second adapter is never visited.
    EXPECT_EQ(visits, 1);
}

TEST(WindowsAdapterMasks, PrefixLengths) {
    const struct {
        ULONG prefix;
        const char* mask;
    } cases[] = {{0, "0.0.0.0"}, {1, "128.0.0.0"}, {8, "255.0.0.0"}, {24, "255.255.255.0"},
                 {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "0.0.0.0"}, {255, "0.0.0.0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(pw::prefixLengthToMask(c.prefix), inet_addr(c.mask)) << c.prefix;
    }
}

TEST(WindowsAdapterScanOfTheSystem, ListsWithoutFailing) {
    size_t count = 0;
    // Without a listing function the scan calls the system's own, and each entry must carry a name
    // and a description.
    EXPECT_EQ(pw::scanAdapterAddresses(0,
                                       [&](pw::AdapterEntry& entry) {
                                           ++count;
                                           EXPECT_FALSE(entry.name.empty());
                                           EXPECT_FALSE(entry.description.empty());
                                           return S_OK;
                                       }),
              S_OK);
    (void)count;
}

} // namespace
