// Routes to forward rows and back: the rows of a route's next hops, and the request that makes
// a route a row describes.
#include <gtest/gtest.h>

#include <vector>

#include "base/ipv4_address.h"
#include "netlink_message_builder.h"
#include "platform/ip_helper.h"
#include "platform/linux/forward_rows.h"
#include "platform/linux/netlink_messages.h"

namespace tessarin::linux_platform {
namespace {

TEST(ForwardRowsTest, GatewayAndDeviceRoutesGetTheirNextHops) {
    const std::uint32_t own = StrToAddr("198.51.100.9");
    std::vector<KernelRoute> routes = {
        {0, 0, 4, 10, {{StrToAddr("198.51.100.1"), 2}}},
        {StrToAddr("198.51.100.0"), 24, 2, 0, {{0, 2}}},
        {StrToAddr("203.0.113.0"), 25, 4, 5, {{0, 9}}},  // an interface without an address
        {StrToAddr("192.0.2.0"), 24, 4, 0, {{StrToAddr("198.51.100.1"), 2}, {0, 3}}},
    };
    const auto rows = ToForwardRows(routes, {{2, own}, {3, StrToAddr("10.1.1.1")}});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].dwForwardNextHop, StrToAddr("198.51.100.1"));
    EXPECT_EQ(rows[0].dwForwardType, kForwardTypeIndirect);
    EXPECT_EQ(rows[0].dwForwardMask, 0u);
    EXPECT_EQ(rows[0].dwForwardMetric1, 10u);
    EXPECT_EQ(rows[1].dwForwardNextHop, own);
    EXPECT_EQ(rows[1].dwForwardType, kForwardTypeDirect);
    EXPECT_EQ(AddrToStr(rows[1].dwForwardMask), "255.255.255.0");
    EXPECT_EQ(rows[1].dwForwardIfIndex, 2u);
    EXPECT_EQ(rows[2].dwForwardNextHop, 0u);
    EXPECT_EQ(AddrToStr(rows[2].dwForwardMask), "255.255.255.128");
    EXPECT_EQ(rows[3].dwForwardNextHop, StrToAddr("198.51.100.1"));
    EXPECT_EQ(rows[4].dwForwardNextHop, StrToAddr("10.1.1.1"));
    EXPECT_EQ(rows[4].dwForwardIfIndex, 3u);
    EXPECT_EQ(AddrToStr(PrefixMask(32)), "255.255.255.255");
    EXPECT_EQ(AddrToStr(PrefixMask(1)), "128.0.0.0");
}

TEST(ForwardRowsTest, AMessageGivesOneRowPerNextHopAndNoneWhenItIsNoMainRoute) {
    const PrimaryAddresses primary = {{3, StrToAddr("10.1.1.1")}};
    Message multipath(RTM_NEWROUTE, Route(24));
    multipath.U32(RTA_DST, StrToAddr("192.0.2.0"));
    multipath.U32(RTA_PRIORITY, 9);
    std::vector<std::uint8_t> hops;
    for (int i = 0; i < 2; ++i) {
        rtnexthop hop{};
        hop.rtnh_len = static_cast<unsigned short>(sizeof hop + (i == 0 ? RTA_LENGTH(4) : 0));
        hop.rtnh_ifindex = 2 + i;
        const auto* h = reinterpret_cast<const std::uint8_t*>(&hop);
        hops.insert(hops.end(), h, h + sizeof hop);
        if (i == 0) {
            rtattr attribute{};
            attribute.rta_type = RTA_GATEWAY;
            attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(4));
            const std::uint32_t gateway = StrToAddr("198.51.100.1");
            const auto* a = reinterpret_cast<const std::uint8_t*>(&attribute);
            const auto* v = reinterpret_cast<const std::uint8_t*>(&gateway);
            hops.insert(hops.end(), a, a + sizeof attribute);
            hops.insert(hops.end(), v, v + 4);
        }
    }
    multipath.Attribute(RTA_MULTIPATH, hops.data(), hops.size());
    std::vector<MIB_IPFORWARDROW> rows(1);  // appended to, not replaced
    ASSERT_TRUE(AppendForwardRows(multipath.Data(), multipath.Size(), primary, rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].dwForwardNextHop, StrToAddr("198.51.100.1"));
    EXPECT_EQ(rows[1].dwForwardType, kForwardTypeIndirect);
    EXPECT_EQ(rows[2].dwForwardNextHop, StrToAddr("10.1.1.1"));  // on the link: the interface's own
    EXPECT_EQ(rows[2].dwForwardType, kForwardTypeDirect);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(AddrToStr(rows[i].dwForwardDest), "192.0.2.0");
        EXPECT_EQ(AddrToStr(rows[i].dwForwardMask), "255.255.255.0");
        EXPECT_EQ(rows[i].dwForwardMetric1, 9u);
        EXPECT_TRUE(RouteHasRow(multipath.Data(), multipath.Size(), primary, rows[i]));
    }
    MIB_IPFORWARDROW other = rows[2];
    other.dwForwardIfIndex = 4;
    EXPECT_FALSE(RouteHasRow(multipath.Data(), multipath.Size(), primary, other));

    Message local(RTM_NEWROUTE, Route(32, RT_TABLE_LOCAL, RTN_LOCAL));
    Message removed(RTM_DELROUTE, Route(24));
    for (Message* message : {&local, &removed}) {
        EXPECT_FALSE(AppendForwardRows(message->Data(), message->Size(), primary, rows));
    }
    EXPECT_EQ(rows.size(), 3u);
}

TEST(ForwardRowsTest, ARowNeverTakenOutIsMadeAsItDescribesTheRoute) {
    MIB_IPFORWARDROW row;
    row.dwForwardDest = StrToAddr("10.66.0.0");
    row.dwForwardMask = StrToAddr("255.255.0.0");
    row.dwForwardNextHop = StrToAddr("10.77.0.1");
    row.dwForwardIfIndex = 5;
    row.dwForwardType = kForwardTypeIndirect;
    row.dwForwardMetric1 = 30;
    const struct {
        const char* name;
        std::uint32_t type;
        std::uint32_t proto;
        unsigned char scope;
        unsigned char protocol;
        bool gateway;
    } rows[] = {
        {"through a gateway, no protocol", kForwardTypeIndirect, 0, RT_SCOPE_UNIVERSE, RTPROT_STATIC, true},
        {"on the link, booted", kForwardTypeDirect, RTPROT_BOOT, RT_SCOPE_LINK, RTPROT_BOOT, false},
    };
    for (const auto& c : rows) {
        row.dwForwardType = c.type;
        row.dwForwardProto = c.proto;
        const std::vector<std::uint8_t> request = NewRouteRequest(row);
        const auto* header = reinterpret_cast<const nlmsghdr*>(request.data());
        ASSERT_EQ(header->nlmsg_len, request.size()) << c.name;
        EXPECT_EQ(header->nlmsg_type, RTM_NEWROUTE) << c.name;
        EXPECT_EQ(header->nlmsg_flags & (NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK), NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK)
            << c.name;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        EXPECT_EQ(route->rtm_dst_len, 16) << c.name;
        EXPECT_EQ(route->rtm_scope, c.scope) << c.name;
        EXPECT_EQ(route->rtm_protocol, c.protocol) << c.name;
        // Read back as the kernel would describe that route: the same row.
        Message asKernel(RTM_NEWROUTE, *route);
        const RouteAttributes tb(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(header)));
        for (const int type : {RTA_TABLE, RTA_DST, RTA_PRIORITY, RTA_OIF, RTA_GATEWAY}) {
            if (tb[type] != nullptr) asKernel.U32(static_cast<std::uint16_t>(type), tb.U32(type));
        }
        EXPECT_EQ(tb[RTA_GATEWAY] != nullptr, c.gateway) << c.name;
        std::vector<MIB_IPFORWARDROW> back;
        ASSERT_TRUE(AppendForwardRows(asKernel.Data(), asKernel.Size(), {{5, StrToAddr("10.77.0.2")}}, back)) << c.name;
        ASSERT_EQ(back.size(), 1u) << c.name;
        MIB_IPFORWARDROW expected = row;
        expected.dwForwardProto = c.protocol;
        if (!c.gateway) expected.dwForwardNextHop = StrToAddr("10.77.0.2");
        EXPECT_EQ(back[0], expected) << c.name;
    }
    EXPECT_EQ(PrefixLength(StrToAddr("255.255.255.128")), 25);
    EXPECT_EQ(PrefixLength(0), 0);
}

}  // namespace
}  // namespace tessarin::linux_platform
