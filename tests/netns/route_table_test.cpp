// The main table read through the real IP helper inside namespaces of the test's own: sorted,
// with gateways and the interface's own address as the next hops of direct routes, that address
// as it is at each reading.
#include <string>
#include <vector>

#include "base/ipv4_address.h"
#include "line_fixture.h"

namespace tessarin::testing_netns {
namespace {

TEST_F(LineTest, TableIsSortedWithGatewaysAndTheInterfacesOwnAddressAsNextHops) {
    Ip(machine, "route add 10.99.0.0/24 via 10.77.0.1 metric 50");
    Ip(machine, "route add 10.88.0.0/16 dev line");
    Ip(machine, "route add default via 10.77.0.1");
    LinuxIpHelper helper;
    const auto rows = Table(helper);

    struct Expected {
        const char* destination;
        const char* mask;
        const char* nextHop;
        std::uint32_t type;
    } expected[] = {
        {"0.0.0.0", "0.0.0.0", "10.77.0.1", kForwardTypeIndirect},
        {"10.77.0.0", "255.255.255.0", "10.77.0.2", kForwardTypeDirect},
        {"10.88.0.0", "255.255.0.0", "10.77.0.2", kForwardTypeDirect},
        {"10.99.0.0", "255.255.255.0", "10.77.0.1", kForwardTypeIndirect},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(AddrToStr(rows[i].dwForwardDest), expected[i].destination) << i;
        EXPECT_EQ(AddrToStr(rows[i].dwForwardMask), expected[i].mask) << i;
        EXPECT_EQ(AddrToStr(rows[i].dwForwardNextHop), expected[i].nextHop) << i;
        EXPECT_EQ(rows[i].dwForwardType, expected[i].type) << i;
        EXPECT_EQ(rows[i].dwForwardIfIndex, lineIndex) << i;
    }
    EXPECT_EQ(rows[3].dwForwardMetric1, 50u);
}

TEST_F(LineTest, ADirectRouteTakesTheInterfacesAddressAsItIsAtEachReading) {
    Ip(machine, "route add 10.88.0.0/16 dev line");
    LinuxIpHelper helper;
    auto nextHopTo = [&](const char* destination) -> std::string {
        for (const auto& row : Table(helper)) {
            if (row.dwForwardDest == StrToAddr(destination)) return AddrToStr(row.dwForwardNextHop);
        }
        return "(none)";
    };
    EXPECT_EQ(nextHopTo("10.88.0.0"), "10.77.0.2");
    // The line gets another address (a new dial): the next reading has it.
    Ip(machine, "addr add 10.66.0.5/24 dev line");
    Ip(machine, "addr del 10.77.0.2/24 dev line");
    EXPECT_EQ(nextHopTo("10.88.0.0"), "10.66.0.5");
    EXPECT_EQ(nextHopTo("10.66.0.0"), "10.66.0.5");
}

}  // namespace
}  // namespace tessarin::testing_netns
