// The pure parts of the Linux layer, fed messages and rows built here: rtnetlink route and
// link messages, routes to forward rows, and the names a dialer may be given.
#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/ftp_client.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/route_messages.h"
#include "state/monitor_state.h"

namespace tessarin::linux_platform {
namespace {

// An rtnetlink message assembled attribute by attribute.
class Message {
public:
    template <typename Body>
    Message(std::uint16_t type, const Body& body) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        Append(&header, sizeof header);
        Append(&body, sizeof body);
        Pad();
    }
    void Attribute(std::uint16_t type, const void* data, std::size_t size) {
        rtattr attribute{};
        attribute.rta_type = type;
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        Append(&attribute, sizeof attribute);
        Append(data, size);
        Pad();
    }
    void U32(std::uint16_t type, std::uint32_t value) { Attribute(type, &value, sizeof value); }
    const void* Data() {
        reinterpret_cast<nlmsghdr*>(bytes_.data())->nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
        return bytes_.data();
    }
    std::size_t Size() const { return bytes_.size(); }

private:
    void Append(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Pad() { bytes_.resize(NLMSG_ALIGN(bytes_.size())); }
    std::vector<std::uint8_t> bytes_;
};

rtmsg Route(std::uint8_t dstLength, std::uint8_t table = RT_TABLE_MAIN, std::uint8_t type = RTN_UNICAST) {
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = type;
    return route;
}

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

TEST(ForwardRowsTest, SortedByDestinationProtocolAndNextHopAsNumbers) {
    auto row = [](const char* dest, std::uint32_t proto, const char* hop) {
        MIB_IPFORWARDROW r;
        r.dwForwardDest = StrToAddr(dest);
        r.dwForwardProto = proto;
        r.dwForwardNextHop = StrToAddr(hop);
        return r;
    };
    // 10.0.0.0 sorts after 9.255.0.0 as a number, though its lowest byte is larger.
    std::vector<MIB_IPFORWARDROW> rows = {row("10.0.0.0", 2, "1.1.1.1"), row("9.255.0.0", 2, "1.1.1.1"),
                                          row("0.0.0.0", 4, "1.0.0.9"), row("0.0.0.0", 3, "2.0.0.0"),
                                          row("0.0.0.0", 3, "1.0.0.200")};
    SortForwardRows(rows);
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(AddrToStr(r.dwForwardDest) + "/" + AddrToStr(r.dwForwardNextHop));
    EXPECT_EQ(order, (std::vector<std::string>{"0.0.0.0/1.0.0.200", "0.0.0.0/2.0.0.0",
                                               "0.0.0.0/1.0.0.9", "9.255.0.0/1.1.1.1",
                                               "10.0.0.0/1.1.1.1"}));
}

TEST(DialerNameTest, OnlyNamesThatStandForThemselves) {
    for (const char* good : {"T-Online", "my isp", "provider", "a.b", "x-"}) {
        EXPECT_TRUE(IsUsableEntryName(good)) << good;
    }
    for (const char* bad : {"", "-d", "--option", "../etc/passwd", "a/b", "/abs", ".", "..", "a\nb",
                            "tab\there", "del\x7F"}) {
        EXPECT_FALSE(IsUsableEntryName(bad)) << bad;
    }
}

TEST(FtpAddressTest, HostNamesThatStandForThemselvesUnderscoresIncluded) {
    for (const char* good : {"ftp.example.org", "ftp_host.example", "_ftp.example", "10.77.0.1", "a-b"}) {
        EXPECT_TRUE(IsPlainHostName(good)) << good;
    }
    for (const char* bad : {"", ".example", "-x", "user@host", "host:21", "a/b", "a b", "host\r"}) {
        EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    }
}

TEST(FtpAddressTest, PortZeroIsFtpsOwnPort) {
    FtpLogin login;
    login.server = "ftp_host.example";
    login.port = 0;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:21/SERVER.TXT");
    login.port = 2121;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:2121/SERVER.TXT");
}

TEST(UploadHelperRequestTest, EveryFieldComesThroughAsItWasAbsentOnesStayAbsent) {
    FtpLogin login;
    login.server = "ftp_host.example";
    login.port = 2121;
    login.hasUser = true;
    login.user = "tess:12:";
    login.hasPassword = true;
    login.password = std::string("s3cret\0pass\r\n9:", 15);
    const std::string report = std::string("ausgef\xFChrt\r\n") + std::string(70000, '\0');
    FtpLogin read;
    std::string name;
    std::string bytes;
    ASSERT_TRUE(DecodeUploadRequest(EncodeUploadRequest(login, "SERVER.TXT", report), read, name, bytes));
    EXPECT_EQ(read.server, login.server);
    EXPECT_EQ(read.port, 2121);
    EXPECT_TRUE(read.hasUser && read.hasPassword);
    EXPECT_EQ(read.user, login.user);
    EXPECT_EQ(read.password, login.password);
    EXPECT_EQ(name, "SERVER.TXT");
    EXPECT_TRUE(bytes == report);

    FtpLogin anonymous;
    anonymous.server = "10.77.0.1";
    anonymous.port = 0;
    ASSERT_TRUE(DecodeUploadRequest(EncodeUploadRequest(anonymous, "R", ""), read, name, bytes));
    EXPECT_FALSE(read.hasUser || read.hasPassword);
    EXPECT_EQ(read.port, 0);
    EXPECT_EQ(bytes, "");
}

TEST(UploadHelperRequestTest, AnythingButOneWholeRequestIsRefused) {
    FtpLogin login;
    login.server = "10.77.0.1";
    const std::string whole = EncodeUploadRequest(login, "SERVER.TXT", "the report\r\n");
    FtpLogin read;
    std::string name;
    std::string bytes;
    // Nothing, one cut off, something after it, a length that is wrong or not a number, one
    // too long to be.
    for (const std::string& bad : {std::string(), whole.substr(0, whole.size() - 1), whole + "0:",
                                   std::string("8:") + whole.substr(2), std::string("x:") + whole,
                                   std::string("99999999999:")}) {
        EXPECT_FALSE(DecodeUploadRequest(bad, read, name, bytes)) << bad;
    }
    FtpLogin badPort = login;
    std::string text = EncodeUploadRequest(badPort, "R", "");
    text.replace(text.find("2:21"), 4, "5:65536");
    EXPECT_FALSE(DecodeUploadRequest(text, read, name, bytes)) << text;
}

TEST(UploadHelperResultTest, TheVerdictAndTheServersLastAnswerComeBack) {
    bool stored = false;
    std::string answer;
    ASSERT_TRUE(DecodeUploadResult(EncodeUploadResult(true, "226 Transfer complete."), stored, answer));
    EXPECT_TRUE(stored);
    EXPECT_EQ(answer, "226 Transfer complete.");
    ASSERT_TRUE(DecodeUploadResult(EncodeUploadResult(false, ""), stored, answer));
    EXPECT_FALSE(stored);
    EXPECT_EQ(answer, "");
    // Nothing, no answer, a flag that is neither, an answer cut off, something after it.
    for (const char* bad : {"", "1:1", "1:2" "1:x", "1:1" "3:ab", "1:1" "1:x" "0:"}) {
        EXPECT_FALSE(DecodeUploadResult(bad, stored, answer)) << bad;
    }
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
