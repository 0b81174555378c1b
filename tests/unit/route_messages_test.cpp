// The rtnetlink route, link and address messages read by the Linux layer, fed messages built
// here; and the requests that take a kernel's route out and put it back.
#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>

#include <cstring>
#include <vector>

#include "base/ipv4_address.h"
#include "netlink_message_builder.h"
#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {
namespace {

TEST(RouteMessageTest, DefaultRoutesOfTheMainTableAreReadWithTheirInterfaces) {
    Message added(RTM_NEWROUTE, Route(0));
    added.U32(RTA_GATEWAY, StrToAddr("192.0.2.1"));
    added.U32(RTA_OIF, 3);
    added.U32(RTA_PRIORITY, 100);
    RouteChange change{};
    const auto route = ParseDefaultRoute(added.Data(), added.Size(), change);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(change, RouteChange::Added);
    EXPECT_EQ(route->gateway, StrToAddr("192.0.2.1"));
    EXPECT_EQ(route->interfaces, std::vector<int>{3});
    EXPECT_EQ(route->priority, 100u);

    Message removed(RTM_DELROUTE, Route(0));
    removed.U32(RTA_GATEWAY, StrToAddr("192.0.2.1"));
    removed.U32(RTA_OIF, 3);
    removed.U32(RTA_PRIORITY, 100);
    const auto same = ParseDefaultRoute(removed.Data(), removed.Size(), change);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(change, RouteChange::Removed);
    EXPECT_EQ(*same, *route);  // a removal finds the route it removes
}

TEST(RouteMessageTest, MultipathRouteCountsEveryNextHop) {
    Message message(RTM_NEWROUTE, Route(0));
    std::uint8_t hops[2 * sizeof(rtnexthop)] = {};
    for (int i = 0; i < 2; ++i) {
        rtnexthop hop{};
        hop.rtnh_len = sizeof hop;
        hop.rtnh_ifindex = 5 + i;
        std::memcpy(hops + i * sizeof hop, &hop, sizeof hop);
    }
    message.Attribute(RTA_MULTIPATH, hops, sizeof hops);
    RouteChange change{};
    const auto route = ParseDefaultRoute(message.Data(), message.Size(), change);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->interfaces, (std::vector<int>{5, 6}));
}

TEST(RouteMessageTest, OtherRoutesAndBrokenMessagesAreNotDefaultRoutes) {
    struct Row {
        const char* what;
        rtmsg route;
        std::uint32_t tableAttribute;  // 0: none
    } rows[] = {
        {"a network route", Route(24), 0},
        {"the local table", Route(0, RT_TABLE_LOCAL), 0},
        {"a table named by attribute", Route(0, RT_TABLE_UNSPEC), 100},
        {"an unreachable default", Route(0, RT_TABLE_MAIN, RTN_UNREACHABLE), 0},
    };
    for (const auto& row : rows) {
        Message message(RTM_NEWROUTE, row.route);
        if (row.tableAttribute != 0) message.U32(RTA_TABLE, row.tableAttribute);
        message.U32(RTA_OIF, 2);
        RouteChange change{};
        EXPECT_FALSE(ParseDefaultRoute(message.Data(), message.Size(), change)) << row.what;
    }
    Message message(RTM_NEWROUTE, Route(0));
    message.U32(RTA_OIF, 2);
    const void* data = message.Data();
    RouteChange change{};
    EXPECT_FALSE(ParseDefaultRoute(data, message.Size() - 4, change)) << "a cut message";
    Message mainByAttribute(RTM_NEWROUTE, Route(0, RT_TABLE_UNSPEC));
    mainByAttribute.U32(RTA_TABLE, RT_TABLE_MAIN);
    EXPECT_TRUE(ParseDefaultRoute(mainByAttribute.Data(), mainByAttribute.Size(), change));
}

TEST(RouteMessageTest, LinksAreUpOnlyWithTheFlagAndGoneWhenDeleted) {
    ifinfomsg link{};
    link.ifi_index = 7;
    link.ifi_flags = IFF_UP;
    Message up(RTM_NEWLINK, link);
    Message gone(RTM_DELLINK, link);
    link.ifi_flags = 0;
    Message down(RTM_NEWLINK, link);
    EXPECT_TRUE(ParseLink(up.Data(), up.Size())->up);
    EXPECT_FALSE(ParseLink(down.Data(), down.Size())->up);
    EXPECT_FALSE(ParseLink(gone.Data(), gone.Size())->up);
    EXPECT_EQ(ParseLink(up.Data(), up.Size())->index, 7);
}

TEST(RouteMessageTest, TableRoutesAreReadWithDestinationAndEveryNextHop) {
    Message gateway(RTM_NEWROUTE, Route(24, RT_TABLE_UNSPEC));
    gateway.U32(RTA_TABLE, RT_TABLE_MAIN);
    gateway.U32(RTA_DST, StrToAddr("198.51.100.0"));
    gateway.U32(RTA_GATEWAY, StrToAddr("192.0.2.1"));
    gateway.U32(RTA_OIF, 4);
    gateway.U32(RTA_PRIORITY, 20);
    const auto route = ParseMainRoute(gateway.Data(), gateway.Size());
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->destination, StrToAddr("198.51.100.0"));
    EXPECT_EQ(route->prefixLength, 24);
    EXPECT_EQ(route->priority, 20u);
    ASSERT_EQ(route->nextHops.size(), 1u);
    EXPECT_EQ(route->nextHops[0].gateway, StrToAddr("192.0.2.1"));
    EXPECT_EQ(route->nextHops[0].interfaceIndex, 4);

    // Two next hops, each with its own gateway inside the multipath attribute.
    Message multipath(RTM_NEWROUTE, Route(0));
    std::vector<std::uint8_t> hops;
    for (int i = 0; i < 2; ++i) {
        rtnexthop hop{};
        hop.rtnh_len = static_cast<unsigned short>(sizeof hop + RTA_LENGTH(4));
        hop.rtnh_ifindex = 7 + i;
        rtattr attribute{};
        attribute.rta_type = RTA_GATEWAY;
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(4));
        const std::uint32_t address = StrToAddr(i == 0 ? "10.0.0.1" : "10.0.0.2");
        const auto* h = reinterpret_cast<const std::uint8_t*>(&hop);
        const auto* a = reinterpret_cast<const std::uint8_t*>(&attribute);
        const auto* v = reinterpret_cast<const std::uint8_t*>(&address);
        hops.insert(hops.end(), h, h + sizeof hop);
        hops.insert(hops.end(), a, a + sizeof attribute);
        hops.insert(hops.end(), v, v + 4);
    }
    multipath.Attribute(RTA_MULTIPATH, hops.data(), hops.size());
    const auto both = ParseMainRoute(multipath.Data(), multipath.Size());
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->nextHops.size(), 2u);
    EXPECT_EQ(both->nextHops[1].gateway, StrToAddr("10.0.0.2"));
    EXPECT_EQ(both->nextHops[1].interfaceIndex, 8);

    Message local(RTM_NEWROUTE, Route(32, RT_TABLE_LOCAL, RTN_LOCAL));
    EXPECT_FALSE(ParseMainRoute(local.Data(), local.Size()));
    Message other(RTM_NEWROUTE, Route(16, 100));
    EXPECT_FALSE(ParseMainRoute(other.Data(), other.Size()));
}

TEST(RouteMessageTest, InterfaceAddressesTakeTheLocalSideAndTellSecondaryOnes) {
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    body.ifa_index = 3;
    Message pointToPoint(RTM_NEWADDR, body);
    pointToPoint.U32(IFA_ADDRESS, StrToAddr("203.0.113.1"));  // the peer
    pointToPoint.U32(IFA_LOCAL, StrToAddr("203.0.113.9"));
    const auto own = ParseInterfaceAddress(pointToPoint.Data(), pointToPoint.Size());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->address, StrToAddr("203.0.113.9"));
    EXPECT_EQ(own->interfaceIndex, 3);
    EXPECT_FALSE(own->secondary);

    body.ifa_flags = IFA_F_SECONDARY;
    Message secondary(RTM_NEWADDR, body);
    secondary.U32(IFA_ADDRESS, StrToAddr("10.1.1.2"));
    const auto second = ParseInterfaceAddress(secondary.Data(), secondary.Size());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->address, StrToAddr("10.1.1.2"));
    EXPECT_TRUE(second->secondary);
}

// The attribute types of a request, in order.
std::vector<int> AttributeTypes(const std::vector<std::uint8_t>& request) {
    std::vector<int> types;
    const auto* header = reinterpret_cast<const nlmsghdr*>(request.data());
    int left = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* a = RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(header))); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        types.push_back(a->rta_type);
    }
    return types;
}

TEST(RouteRequestTest, TheKernelsRouteComesBackAsItWasLessItsState) {
    rtmsg body = Route(32);
    body.rtm_protocol = RTPROT_STATIC;
    body.rtm_scope = RT_SCOPE_LINK;
    body.rtm_flags = RTNH_F_ONLINK | RTNH_F_LINKDOWN | RTM_F_OFFLOAD;
    Message kernel(RTM_NEWROUTE, body);
    kernel.U32(RTA_TABLE, RT_TABLE_MAIN);
    kernel.U32(RTA_DST, 0x01004D0A);
    kernel.U32(RTA_PRIORITY, 5);
    kernel.U32(RTA_OIF, 3);
    const std::uint8_t cache[sizeof(rta_cacheinfo)] = {};
    kernel.Attribute(RTA_CACHEINFO, cache, sizeof cache);
    for (const std::uint16_t type : {RTM_DELROUTE, RTM_NEWROUTE}) {
        const auto request = RouteRequest(kernel.Data(), kernel.Size(), type);
        ASSERT_FALSE(request.empty());
        const auto* header = reinterpret_cast<const nlmsghdr*>(request.data());
        EXPECT_EQ(header->nlmsg_type, type);
        EXPECT_EQ(header->nlmsg_len, request.size());
        EXPECT_TRUE(header->nlmsg_flags & NLM_F_ACK);
        EXPECT_EQ((header->nlmsg_flags & (NLM_F_CREATE | NLM_F_EXCL)) != 0, type == RTM_NEWROUTE);
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        EXPECT_EQ(route->rtm_protocol, RTPROT_STATIC);
        EXPECT_EQ(route->rtm_scope, RT_SCOPE_LINK);
        EXPECT_EQ(route->rtm_flags, unsigned{RTNH_F_ONLINK});
        EXPECT_EQ(AttributeTypes(request), (std::vector<int>{RTA_TABLE, RTA_DST, RTA_PRIORITY, RTA_OIF}));
    }
}

TEST(RouteRequestTest, ARouteOnANexthopObjectIsNamedByTheObjectAlone) {
    Message kernel(RTM_NEWROUTE, Route(32));
    kernel.U32(RTA_TABLE, RT_TABLE_MAIN);
    kernel.U32(RTA_DST, 0x0100370A);
    kernel.U32(RTA_NH_ID, 7);
    kernel.U32(RTA_OIF, 3);
    kernel.U32(RTA_GATEWAY, 0x01004D0A);
    const auto request = RouteRequest(kernel.Data(), kernel.Size(), RTM_DELROUTE);
    EXPECT_EQ(AttributeTypes(request), (std::vector<int>{RTA_TABLE, RTA_DST, RTA_NH_ID}));
}

TEST(RouteRequestTest, OnlyUnicastRoutesOfTheMainTableAreEverAsked) {
    Message local(RTM_NEWROUTE, Route(32, RT_TABLE_LOCAL, RTN_LOCAL));
    Message other(RTM_NEWROUTE, Route(0, 100));
    Message link(RTM_NEWLINK, ifinfomsg{});
    for (Message* message : {&local, &other, &link}) {
        EXPECT_TRUE(RouteRequest(message->Data(), message->Size(), RTM_NEWROUTE).empty());
    }
    const std::uint8_t cut[8] = {};
    EXPECT_TRUE(RouteRequest(cut, sizeof cut, RTM_NEWROUTE).empty());
}

TEST(LinkCountersTest, TheSixtyFourBitCountersWinOverTheOldOnes) {
    ifinfomsg body{};
    body.ifi_index = 4;
    Message link(RTM_NEWLINK, body);
    rtnl_link_stats old{};
    old.rx_bytes = 1;
    old.tx_bytes = 2;
    link.Attribute(IFLA_STATS, &old, sizeof old);
    rtnl_link_stats64 stats{};
    stats.rx_bytes = 0x1'0000'0005ull;
    stats.tx_bytes = 7;
    link.Attribute(IFLA_STATS64, &stats, sizeof stats);
    const auto counters = ParseLinkCounters(link.Data(), link.Size());
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->index, 4);
    EXPECT_EQ(counters->inOctets, 0x1'0000'0005ull);
    EXPECT_EQ(counters->outOctets, 7u);

    Message bare(RTM_NEWLINK, body);
    EXPECT_FALSE(ParseLinkCounters(bare.Data(), bare.Size()));  // no counters: no answer
    Message onlyOld(RTM_NEWLINK, body);
    onlyOld.Attribute(IFLA_STATS, &old, sizeof old);
    EXPECT_EQ(ParseLinkCounters(onlyOld.Data(), onlyOld.Size())->outOctets, 2u);
}

}  // namespace
}  // namespace tessarin::linux_platform
