// Runs a command (the JVM of a Java test) inside a network namespace made
// for it, joined by a veth pair to a second namespace where the DCP test
// responder answers for three devices; every frame stays inside the two.
// The command learns the adapter and the devices from its environment:
//   KV_TEST_PROFINET_ADAPTER  the host side's interface name
//   KV_TEST_PROFINET_HOST     the host side's address and mask: "10.77.0.1/24"
//   KV_TEST_PROFINET_DEVICES  the devices, separated by ';', each as
//                             "mac,name,vendor,ip,mask,gateway" with the MAC
//                             as 02:6b:..., the numbers in dotted form
//
//   kv_java_in_namespace <command> [arguments...]
//
// Exit status: the command's; 77 (skipped) where namespaces cannot be made,
// except under CI as root, where that is a failure (1).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/dcp_responder.hpp"
#include "fixtures/net_namespace.hpp"
#include "fixtures/privileged.hpp"

namespace {

constexpr int SKIPPED = 77;

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string macText(const kvtest::Bytes& mac) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < mac.size(); ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", mac[i]);
        text += part;
    }
    return text;
}

kvtest::EmulatedDevice device(uint8_t n, const std::string& name) {
    kvtest::EmulatedDevice d;
    d.mac = {0x02, 0x6b, 0x76, 0xee, 0x00, n};
    d.name = name;
    d.vendor = "Velquor";
    d.ip = 0x0A4D0010 + n; // 10.77.0.16 + n, in the host side's network
    d.mask = 0xFFFFFF00;
    d.gateway = 0x0A4D0001;
    return d;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <command> [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string why = kvtest::namespaceTestsUnavailable();
    if (!why.empty()) {
        if (kvtest::privilegedRunExpected()) {
            std::fprintf(stderr, "CI runs as root, yet this test cannot run: %s\n", why.c_str());
            return 1;
        }
        std::fprintf(stderr, "skipped: %s\n", why.c_str());
        return SKIPPED;
    }

    kvtest::VethPair pair;
    if (!pair.ok()) {
        std::fprintf(stderr, "no namespaces: %s\n", pair.error().c_str());
        return 1;
    }
    const std::vector<kvtest::EmulatedDevice> devices = {device(1, "axis-1"), device(2, "axis-2"), device(3, "")};
    kvtest::DcpResponder responder(pair, devices);
    if (!responder.ok()) {
        std::fprintf(stderr, "the DCP responder did not start\n");
        return 1;
    }

    std::string described;
    for (const auto& d : devices) {
        described += (described.empty() ? "" : ";") + macText(d.mac) + "," + d.name + "," + d.vendor + "," +
                     dotted(d.ip) + "," + dotted(d.mask) + "," + dotted(d.gateway);
    }
    setenv("KV_TEST_PROFINET_ADAPTER", pair.hostInterface.c_str(), 1);
    setenv("KV_TEST_PROFINET_HOST", (dotted(pair.hostIp) + "/24").c_str(), 1);
    setenv("KV_TEST_PROFINET_DEVICES", described.c_str(), 1);

    // The child starts in this thread's namespace, the host side.
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0) {
        std::perror("waitpid");
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
