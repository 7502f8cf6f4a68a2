// A Profinet DCP scan and blink from the Windows build, seen by the DCP
// responder: windows_dcp_scan.exe runs under wine in the host namespace of a
// veth pair, the responder answers in the device namespace. wine asks its
// server for the adapter list, so the test starts a server of its own (on
// a prefix of its own) inside the namespace, and stops it afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/dcp_responder.hpp"
#include "fixtures/namespace_test.hpp"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class WindowsDcpUnderWine : public kvtest::NamespaceTest {
protected:
    // The commands run in the calling thread's namespace: the host one.
    int wine(const std::string& arguments, std::string* output = nullptr) {
        const std::string environment = "WINEPREFIX='" + variable("KV_DCP_WINE_PREFIX") +
                                        "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
        return kvtest::runCommand(environment + arguments, output);
    }

    void TearDown() override {
        if (pair && pair->ok()) {
            wine("/usr/lib/wine/wineserver -k");
            wine("/usr/lib/wine/wineserver -w");
        }
        kvtest::NamespaceTest::TearDown();
    }
};

TEST_F(WindowsDcpUnderWine, ScanAndBlinkReachTheResponder) {
    const std::vector<kvtest::EmulatedDevice> devices{kvtest::numberedDevice(1, "axis-1"),
                                                      kvtest::numberedDevice(2, "axis-2")};
    kvtest::DcpResponder responder(*pair, devices);
    ASSERT_TRUE(responder.ok());
    ASSERT_FALSE(variable("KV_DCP_WINE_PREFIX").empty());
    ASSERT_EQ(wine("/usr/lib/wine/wine64 wineboot -i"), 0);

    std::string output;
    // Through the run wrapper, which leaves nothing the program made (the
    // library's log) in the prefix.
    const int status = wine("/usr/lib/wine/wine64 '" + variable("KV_WINE_RUN") + "' '" +
                                variable("KV_WINDOWS_DCP_PROGRAM") + "' '" + variable("KV_WINDOWS_LIBRARY") + "' " +
                                pair->hostInterface,
                            &output);
    ASSERT_EQ(status, 0) << output;
    // Whole lines, whatever line ends wine's console gave them.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    output += '\n';
    EXPECT_NE(output.find("available 0 \n"), std::string::npos) << output;
    EXPECT_NE(output.find("scan 0 \n"), std::string::npos) << output;
    EXPECT_NE(output.find("device axis-1 Velquor 02:6b:76:ee:00:01 0a4d0011\n"), std::string::npos) << output;
    EXPECT_NE(output.find("device axis-2 Velquor 02:6b:76:ee:00:02 0a4d0012\n"), std::string::npos) << output;
    EXPECT_NE(output.find("blink 0 \n"), std::string::npos) << output;

    // The identify request to the DCP multicast address and the blink to the
    // first device, both from the host side's own address.
    const std::string host = kvtest::toHex(kvtest::Bytes(pair->hostMac.begin(), pair->hostMac.end()));
    bool identify = false;
    bool blink = false;
    for (const std::string& frame : responder.receivedFrames()) {
        identify = identify || frame.rfind("01 0e cf 00 00 00 " + host + " 88 92 fe fe 05 00", 0) == 0;
        blink = blink || frame.rfind("02 6b 76 ee 00 01 " + host + " 88 92 fe fd 04 00", 0) == 0;
    }
    EXPECT_TRUE(identify);
    EXPECT_TRUE(blink);
}

} // namespace
