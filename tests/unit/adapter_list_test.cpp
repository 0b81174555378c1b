// The adapter list from the kernel's links and addresses: no loopback, index order, the
// addresses in the kernel's order, "0.0.0.0" for an adapter without one.
#include <gtest/gtest.h>

#include "base/ipv4_address.h"
#include "platform/linux/adapter_list.h"

namespace tessarin::linux_platform {
namespace {

TEST(AdapterListTest, EveryInterfaceButLoopbackInIndexOrderWithItsAddresses) {
    // Listed out of index order, as older kernels list them.
    const std::vector<LinkState> links = {{4, true, false}, {1, true, true}, {2, false, false}, {3, true, false}};
    const std::vector<InterfaceAddress> addresses = {
        {1, StrToAddr("127.0.0.1"), false},
        {4, StrToAddr("10.9.0.2"), false},
        {2, StrToAddr("192.168.0.1"), false},
        {4, StrToAddr("10.9.0.7"), true},
        {4, StrToAddr("172.16.0.1"), false},
    };
    const auto adapters = AdaptersOf(links, addresses);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].IpAddressList, std::vector<std::string>{"192.168.0.1"});  // down, listed all the same
    EXPECT_EQ(adapters[1].IpAddressList, std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(adapters[2].IpAddressList, (std::vector<std::string>{"10.9.0.2", "10.9.0.7", "172.16.0.1"}));
    EXPECT_TRUE(AdaptersOf({{1, true, true}}, {}).empty());
}

}  // namespace
}  // namespace tessarin::linux_platform
