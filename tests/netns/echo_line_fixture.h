#pragma once
// A line for echo requests: the machine and its peer in namespaces of the test's own.
#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "netns_fixture.h"

namespace tessarin::testing_netns {

// The peer's address on the line.
inline const std::uint32_t kPeer = ::inet_addr("10.77.0.1");

// The machine and its peer; beyond the peer, which forwards, three destinations that get an
// ICMP error from it: no route at all, an unreachable route, and a route that a request with
// TTL 1 cannot take.
class EchoLineTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        machine = AddNamespace("tess-im");
        peer = AddNamespace("tess-ip");
        JoinByLine(machine, peer);
        Ip(machine, "route add 10.77.8.0/23 via 10.77.0.1");
        Sysctl(peer, "net.ipv4.ip_forward=1");
        Ip(peer, "route add unreachable 10.77.9.9/32");
        Ip(peer, "route add 10.77.9.8/32 dev far");
        Enter(machine);
    }

    // Drops ICMP of that type in the peer at that hook.
    void PeerDrops(const char* hook, const char* type) {
        ASSERT_EQ(Shell("ip netns exec " + peer + " nft -f - <<'EOF'\n"
                        "table ip blackout {\n"
                        "  chain filter { type filter hook " + hook + " priority 0; icmp type " +
                        type + " drop; }\n"
                        "}\n"
                        "EOF"),
                  0);
    }

    std::string machine;
    std::string peer;
};

}  // namespace tessarin::testing_netns
