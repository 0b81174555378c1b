// The adapter list of the real Linux layer: every interface but loopback, in index order, with
// its addresses in the kernel's order.
#include <net/if.h>

#include <algorithm>
#include <string>
#include <vector>

#include "line_fixture.h"

namespace tessarin::testing_netns {
namespace {

TEST_F(LineTest, TheAdaptersAreTheInterfacesButLoopbackInIndexOrderWithTheirAddresses) {
    Ip(machine, "link add spare type veth peer name spare-peer");
    Ip(machine, "addr add 10.5.0.1/24 dev spare");
    Ip(machine, "addr add 10.5.0.2/24 dev spare");  // secondary: the kernel lists it after the primaries
    Ip(machine, "addr add 10.6.0.1/24 dev spare");
    struct Expected {
        unsigned index;
        std::vector<std::string> addresses;
    };
    std::vector<Expected> expected = {
        {lineIndex, {"10.77.0.2"}},
        {if_nametoindex("spare"), {"10.5.0.1", "10.6.0.1", "10.5.0.2"}},
        {if_nametoindex("spare-peer"), {"0.0.0.0"}},  // down and without an address: listed all the same
    };
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    LinuxIpHelper helper;
    std::vector<IP_ADAPTER_INFO> adapters;
    ASSERT_EQ(helper.GetAdaptersInfo(adapters), kErrorSuccess);
    ASSERT_EQ(adapters.size(), expected.size());
    for (std::size_t i = 0; i < adapters.size(); ++i) EXPECT_EQ(adapters[i].IpAddressList, expected[i].addresses) << i;
}

}  // namespace
}  // namespace tessarin::testing_netns
