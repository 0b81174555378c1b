#include "platform/linux/route_messages.h"

#include "platform/linux/netlink_messages.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tessarin::linux_platform {

namespace {

const rtmsg* RouteBody(const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return nullptr;
    return static_cast<const rtmsg*>(NLMSG_DATA(header));
}

}  // namespace

bool ReadMainRoute(const void* message, std::size_t length, MainRouteMessage& result) {
    const nlmsghdr* header = CheckedHeader(message, length);
    if (header == nullptr || (header->nlmsg_type != RTM_NEWROUTE && header->nlmsg_type != RTM_DELROUTE)) return false;
    const rtmsg* route = RouteBody(header);
    if (route == nullptr || route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST) return false;
    const RouteAttributes tb(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(header)));
    const std::uint32_t table = tb[RTA_TABLE] != nullptr ? tb.U32(RTA_TABLE) : route->rtm_table;
    if (table != RT_TABLE_MAIN) return false;
    result.head.destination = tb.U32(RTA_DST);
    result.head.prefixLength = route->rtm_dst_len;
    result.head.protocol = route->rtm_protocol;
    result.head.priority = tb.U32(RTA_PRIORITY);
    result.head.tos = route->rtm_tos;
    result.single = {tb.U32(RTA_GATEWAY), static_cast<int>(tb.U32(RTA_OIF))};
    result.multipath = tb[RTA_MULTIPATH];
    return true;
}

void ForEachNextHop(const MainRouteMessage& route, const NextHopHandler& onHop) {
    if (route.multipath == nullptr) {
        onHop(route.single);
        return;
    }
    // RTNH_OK reads a next hop's length before it knows one is there: a whole header must be
    // left first.
    int left = static_cast<int>(RTA_PAYLOAD(route.multipath));
    for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(route.multipath));
         left >= static_cast<int>(sizeof(rtnexthop)) && RTNH_OK(hop, left);
         left -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
        const RouteAttributes hopTb(RTNH_DATA(hop), static_cast<int>(hop->rtnh_len) - static_cast<int>(sizeof(rtnexthop)));
        onHop({hopTb.U32(RTA_GATEWAY), hop->rtnh_ifindex});
    }
}

std::optional<DefaultRoute> ParseDefaultRoute(const void* message, std::size_t length,
                                              RouteChange& change) {
    MainRouteMessage route;
    if (!ReadMainRoute(message, length, route) || route.head.prefixLength != 0) return std::nullopt;
    const RouteHead& head = route.head;
    std::vector<KernelRoute::NextHop> hops;
    ForEachNextHop(route, [&](const KernelRoute::NextHop& hop) { hops.push_back(hop); });
    change = static_cast<const nlmsghdr*>(message)->nlmsg_type == RTM_NEWROUTE ? RouteChange::Added
                                                                              : RouteChange::Removed;
    DefaultRoute result;
    result.priority = head.priority;
    result.tos = head.tos;
    result.gateway = hops.size() == 1 ? hops[0].gateway : 0;
    for (const auto& hop : hops) result.interfaces.push_back(hop.interfaceIndex);
    return result;
}

std::optional<LinkState> ParseLink(const void* message, std::size_t length) {
    const nlmsghdr* header = CheckedHeader(message, length);
    if (header == nullptr) return std::nullopt;
    if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return std::nullopt;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    return LinkState{link->ifi_index, header->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) != 0,
                     (link->ifi_flags & IFF_LOOPBACK) != 0};
}

std::optional<KernelRoute> ParseMainRoute(const void* message, std::size_t length) {
    const nlmsghdr* header = CheckedHeader(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
    MainRouteMessage route;
    if (!ReadMainRoute(message, length, route)) return std::nullopt;
    const RouteHead& head = route.head;
    KernelRoute result;
    ForEachNextHop(route, [&](const KernelRoute::NextHop& hop) { result.nextHops.push_back(hop); });
    result.destination = head.destination;
    result.prefixLength = head.prefixLength;
    result.protocol = head.protocol;
    result.priority = head.priority;
    return result;
}

std::optional<InterfaceAddress> ParseInterfaceAddress(const void* message, std::size_t length) {
    const nlmsghdr* header = CheckedHeader(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWADDR) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return std::nullopt;
    const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (address->ifa_family != AF_INET) return std::nullopt;
    const AddressAttributes tb(IFA_RTA(address), static_cast<int>(IFA_PAYLOAD(header)));
    InterfaceAddress result;
    result.interfaceIndex = static_cast<int>(address->ifa_index);
    // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a point-to-point
    // link and the same as the local one otherwise.
    result.address = tb[IFA_LOCAL] != nullptr ? tb.U32(IFA_LOCAL) : tb.U32(IFA_ADDRESS);
    const std::uint32_t flags = tb[IFA_FLAGS] != nullptr ? tb.U32(IFA_FLAGS) : address->ifa_flags;
    result.secondary = (flags & IFA_F_SECONDARY) != 0;
    return result;
}

std::optional<LinkCounters> ParseLinkCounters(const void* message, std::size_t length) {
    const nlmsghdr* header = CheckedHeader(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWLINK) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return std::nullopt;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    const LinkAttributes tb(IFLA_RTA(link), static_cast<int>(IFLA_PAYLOAD(header)));
    LinkCounters result;
    result.index = link->ifi_index;
    if (const rtattr* a = tb[IFLA_IFNAME]; a != nullptr) {
        const char* name = static_cast<const char*>(RTA_DATA(a));
        result.name.assign(name, strnlen(name, std::min<std::size_t>(RTA_PAYLOAD(a), IFNAMSIZ)));
    }
    if (const rtattr* a = tb[IFLA_STATS64]; a != nullptr && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
        rtnl_link_stats64 stats;
        std::memcpy(&stats, RTA_DATA(a), sizeof stats);
        result.inOctets = stats.rx_bytes;
        result.outOctets = stats.tx_bytes;
    } else if (const rtattr* old = tb[IFLA_STATS]; old != nullptr && RTA_PAYLOAD(old) >= sizeof(rtnl_link_stats)) {
        rtnl_link_stats stats;
        std::memcpy(&stats, RTA_DATA(old), sizeof stats);
        result.inOctets = stats.rx_bytes;
        result.outOctets = stats.tx_bytes;
    } else {
        return std::nullopt;
    }
    return result;
}

std::vector<std::uint8_t> RouteRequest(const void* kernelMessage, std::size_t length, std::uint16_t type) {
    if (!ParseMainRoute(kernelMessage, length)) return {};
    const auto* header = static_cast<const nlmsghdr*>(kernelMessage);
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    const int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
    const bool nexthopObject = RouteRequestAttributes(RTM_RTA(route), attributesLength)[RTA_NH_ID] != nullptr;
    // Flags the kernel sets to report a state, never takes from a request (it refuses DEAD
    // and LINKDOWN outright).
    constexpr unsigned kStateFlags = RTNH_F_DEAD | RTNH_F_LINKDOWN | RTNH_F_OFFLOAD | RTNH_F_TRAP |
                                     RTNH_F_UNRESOLVED | RTM_F_NOTIFY | RTM_F_CLONED | RTM_F_OFFLOAD |
                                     RTM_F_TRAP | RTM_F_OFFLOAD_FAILED;
    std::vector<std::uint8_t> request(NLMSG_SPACE(sizeof(rtmsg)));
    auto* out = reinterpret_cast<nlmsghdr*>(request.data());
    out->nlmsg_type = type;
    out->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0);
    auto* outRoute = static_cast<rtmsg*>(NLMSG_DATA(out));
    *outRoute = *route;
    outRoute->rtm_flags &= ~kStateFlags;
    int left = attributesLength;
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        switch (a->rta_type) {
            case RTA_CACHEINFO:
                continue;
            case RTA_OIF:
            case RTA_GATEWAY:
            case RTA_MULTIPATH:
            case RTA_VIA:
            case RTA_FLOW:
            case RTA_ENCAP:
            case RTA_ENCAP_TYPE:
                // Of a nexthop object these are the object's, reported for older readers.
                if (nexthopObject) continue;
                break;
            default:
                break;
        }
        const std::size_t at = request.size();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(a);
        request.insert(request.end(), bytes, bytes + a->rta_len);
        request.resize(at + RTA_ALIGN(a->rta_len));
        if (a->rta_type == RTA_MULTIPATH) {
            // Each next hop's flags, cleared of the kernel's state like the route's own.
            auto* attribute = reinterpret_cast<rtattr*>(request.data() + at);
            int hopsLeft = static_cast<int>(RTA_PAYLOAD(attribute));
            for (auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                 hopsLeft >= static_cast<int>(sizeof(rtnexthop)) && RTNH_OK(hop, hopsLeft);
                 hopsLeft -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
                hop->rtnh_flags &= static_cast<unsigned char>(~kStateFlags);
            }
        }
    }
    reinterpret_cast<nlmsghdr*>(request.data())->nlmsg_len = static_cast<std::uint32_t>(request.size());
    return request;
}

}  // namespace tessarin::linux_platform
