/*
 * Checks the MAC address helpers: which addresses count as normal, when two addresses are the
 * same, null pointers included, and their text form.
 */
#include <gtest/gtest.h>

#include "kelvora/net/mac_address.hpp"

namespace {

// Only null, all-zero and all-ones fail; an address one byte away from either extreme passes.
TEST(MacAddress, OnlyNullAllZeroAndAllOnesAreNotNormal) {
    const struct {
        kvc::MacAddress mac;
        bool normal;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {{0x01, 0x0E, 0xCF, 0, 0, 0}, true},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true},
        {{0, 0, 0, 0, 0, 1}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvc::isNormalMACAddress(c.mac.data()), c.normal) << kvc::castMACToString(c.mac.data());
    }
    EXPECT_FALSE(kvc::isNormalMACAddress(nullptr));
}

// Two null pointers count as the same; a null against a real address does not.
TEST(MacAddress, SameWhenPointersOrAllSixBytesAreEqual) {
    const kvc::MacAddress a{1, 2, 3, 4, 5, 6};
    const kvc::MacAddress b{1, 2, 3, 4, 5, 6};
    const kvc::MacAddress c{1, 2, 3, 4, 5, 7};
    EXPECT_TRUE(kvc::isSameMAC(a.data(), b.data()));
    EXPECT_FALSE(kvc::isSameMAC(a.data(), c.data()));
    EXPECT_TRUE(kvc::isSameMAC(nullptr, nullptr));
    EXPECT_FALSE(kvc::isSameMAC(a.data(), nullptr));
}

// Each byte becomes two upper-case hex digits joined by colons, so 0x0e reads "0E".
TEST(MacAddress, TextIsUpperCaseWithLeadingZeros) {
    const kvc::MacAddress mac{0x00, 0x0e, 0xcf, 0x0a, 0x0b, 0x0c};
    EXPECT_EQ(kvc::castMACToString(mac.data()), "00:0E:CF:0A:0B:0C");
}

} // namespace
