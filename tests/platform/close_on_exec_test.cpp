// Every descriptor the platform layer opens is close-on-exec: a process the
// host application starts (a JVM runs many) must never inherit one.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "fixtures/namespace_test.hpp"
#include "fixtures/socket_call_hooks.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "platform/ethernet_api_srv.hpp"

namespace {

using DescriptorsInNamespace = kvtest::NamespaceTest;

TEST_F(DescriptorsInNamespace, EveryOneIsCloseOnExec) {
    int opened = 0;
    std::vector<std::string> inherited;
    // Called for each socket the hooks see, with its descriptor and the arguments of the socket
    // call. Any descriptor without FD_CLOEXEC at that point is recorded as domain/type/protocol.
    // The other four hooks are left empty.
    kvtest::ScopedSocketCallHooks hooks({[&](int fd, int domain, int type, int protocol) {
                                             ++opened;
                                             if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
                                                 inherited.push_back(std::to_string(domain) + "/" +
                                                                     std::to_string(type) + "/" +
                                                                     std::to_string(protocol));
                                             }
                                         },
                                         nullptr, nullptr, nullptr, nullptr});

    IUnknown* unknown = nullptr;
    ASSERT_EQ(KvGetClassObject(unknown, IID_INetworkAdapters, nullptr), S_OK);
    auto* adapters = static_cast<INetworkAdapters*>(unknown);
    // With the cache off, Enum scans the adapters now, so the scan's sockets are opened while the
    // hooks are installed.
    ASSERT_EQ(adapters->put_UseCacheAllowed(0), S_OK);
    IEnumNetworkAdapters* list = nullptr;
    ASSERT_EQ(adapters->Enum(&list, 0), S_OK); // the scan's interface requests
    list->Release();
    adapters->Release();

    // Opening an Ethernet socket on the host-side interface named by pair adds a descriptor of
    // another kind to the check.
    platform::any::_ETHERNET_CONNECT_PARAMS params{};
    params.size = 56;
    params.adapterName = pair->hostInterface.c_str();
    params.etherType = 0xB588;
    platform::any::EthernetSocket* handle = nullptr;
    ASSERT_EQ(ethernetConnect(&handle, &params), S_OK);
    ethernetDisconnect(handle);
    delete handle;

    // The enumeration and the connection each open at least one socket; fewer would mean the hooks
    // missed calls and the empty list proved nothing.
    EXPECT_GE(opened, 2);
    EXPECT_TRUE(inherited.empty()) << "not close-on-exec (domain/type/protocol): " << ::testing::PrintToString(inherited);
}

} // namespace
