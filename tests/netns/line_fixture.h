#pragma once
// The machine's namespace joined by a veth "line" to one for the peer, entered for the test,
// with the readings of the real Linux layer that the tests of its parts share.
#include <net/if.h>

#include <cstdint>
#include <string>
#include <vector>

#include "netns_fixture.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"

namespace tessarin::testing_netns {

using linux_platform::LinuxInternet;
using linux_platform::LinuxIpHelper;

class LineTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        machine = AddNamespace("tess-m");
        peer = AddNamespace("tess-p");
        JoinByLine(machine, peer);
        Enter(machine);
        lineIndex = if_nametoindex("line");
        ASSERT_NE(lineIndex, 0u);
    }

    std::vector<MIB_IPFORWARDROW> Table(LinuxIpHelper& helper) {
        std::vector<MIB_IPFORWARDROW> rows;
        EXPECT_EQ(helper.GetIpForwardTable(rows, true), kErrorSuccess);
        return rows;
    }

    bool Connected(LinuxInternet& internet) {
        std::uint32_t flags = 0;
        return internet.InternetGetConnectedState(flags, 0);
    }

    std::string machine;
    std::string peer;
    std::uint32_t lineIndex = 0;
};

}  // namespace tessarin::testing_netns
