// The connected state of the real Linux layer as the default route goes and comes back, and a
// connection that went and came back between two questions, inside namespaces of the test's own.
#include <cstdint>

#include "line_fixture.h"

namespace tessarin::testing_netns {
namespace {

TEST_F(LineTest, ConnectedStateFollowsTheDefaultRoute) {
    LinuxInternet internet;
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(Connected(internet));
    Ip(machine, "route del default");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default dev line");  // a point-to-point style route without gateway
    EXPECT_TRUE(Connected(internet));
    // The kernel drops the route with the link, without saying so route by route.
    Ip(machine, "link set line down");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "link set line up");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(Connected(internet));
    // A route elsewhere is not a way out.
    Ip(machine, "route del default");
    Ip(machine, "route add 10.66.0.0/16 via 10.77.0.1");
    EXPECT_FALSE(Connected(internet));
}

TEST_F(LineTest, AConnectionThatWentAndCameBackBetweenTwoQuestionsIsARenewedOne) {
    LinuxInternet internet;
    auto renewed = [&] {
        std::uint32_t flags = 0;
        EXPECT_TRUE(internet.InternetGetConnectedState(flags, 0));
        return (flags & kInternetConnectionRenewed) != 0;
    };
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_FALSE(renewed());  // the first question has nothing to compare with
    EXPECT_FALSE(renewed());
    Ip(machine, "route del default");
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(renewed());
    EXPECT_FALSE(renewed());
    // Moved to another interface without a moment offline.
    Ip(machine, "link add spare type veth peer name spare-peer");
    Ip(machine, "link set spare-peer up");
    Ip(machine, "link set spare up");
    Ip(machine, "route add default dev spare metric 10");
    Ip(machine, "route del default via 10.77.0.1");
    EXPECT_TRUE(renewed());
    // A second way out added beside the first is the same connection.
    Ip(machine, "route add default via 10.77.0.1 metric 20");
    EXPECT_FALSE(renewed());
}

}  // namespace
}  // namespace tessarin::testing_netns
