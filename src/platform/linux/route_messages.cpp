#include "platform/linux/route_messages.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace tessarin::linux_platform {

namespace {

// RTNH_OK reads a next hop's length before it knows one is there: the multipath loop checks that
// a whole header is left first.
const nlmsghdr* Header(const void* message, std::size_t length) {
    if (length < NLMSG_HDRLEN) return nullptr;
    const auto* header = static_cast<const nlmsghdr*>(message);
    if (header->nlmsg_len < NLMSG_HDRLEN || header->nlmsg_len > length) return nullptr;
    return header;
}

std::uint32_t U32(const rtattr* attribute) {
    std::uint32_t value = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof value) std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// A unicast route of the main IPv4 table, from a route message whose header was checked.
std::optional<KernelRoute> ReadMainRoute(const nlmsghdr* header, std::uint8_t& tos) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST) return std::nullopt;
    tos = route->rtm_tos;
    std::uint32_t table = route->rtm_table;
    KernelRoute result;
    result.prefixLength = route->rtm_dst_len;
    result.protocol = route->rtm_protocol;
    KernelRoute::NextHop single;
    bool multipath = false;
    int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
        switch (a->rta_type) {
            case RTA_TABLE: table = U32(a); break;
            case RTA_DST: result.destination = U32(a); break;
            case RTA_PRIORITY: result.priority = U32(a); break;
            case RTA_GATEWAY: single.gateway = U32(a); break;
            case RTA_OIF: single.interfaceIndex = static_cast<int>(U32(a)); break;
            case RTA_MULTIPATH: {
                multipath = true;
                int left = static_cast<int>(RTA_PAYLOAD(a));
                for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(a)); left >= static_cast<int>(sizeof(rtnexthop)) && RTNH_OK(hop, left);
                     left -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
                    KernelRoute::NextHop next;
                    next.interfaceIndex = hop->rtnh_ifindex;
                    int hopLength = static_cast<int>(hop->rtnh_len) - static_cast<int>(sizeof(rtnexthop));
                    for (const rtattr* h = RTNH_DATA(hop); RTA_OK(h, hopLength); h = RTA_NEXT(h, hopLength)) {
                        if (h->rta_type == RTA_GATEWAY) next.gateway = U32(h);
                    }
                    result.nextHops.push_back(next);
                }
                break;
            }
            default: break;
        }
    }
    if (table != RT_TABLE_MAIN) return std::nullopt;
    if (!multipath) result.nextHops.push_back(single);
    return result;
}

}  // namespace

std::optional<DefaultRoute> ParseDefaultRoute(const void* message, std::size_t length,
                                              RouteChange& change) {
    const nlmsghdr* header = Header(message, length);
    if (header == nullptr) return std::nullopt;
    if (header->nlmsg_type != RTM_NEWROUTE && header->nlmsg_type != RTM_DELROUTE) return std::nullopt;
    std::uint8_t tos = 0;
    const auto route = ReadMainRoute(header, tos);
    if (!route || route->prefixLength != 0) return std::nullopt;
    change = header->nlmsg_type == RTM_NEWROUTE ? RouteChange::Added : RouteChange::Removed;
    DefaultRoute result;
    result.priority = route->priority;
    result.tos = tos;
    result.gateway = route->nextHops.size() == 1 ? route->nextHops[0].gateway : 0;
    for (const auto& hop : route->nextHops) result.interfaces.push_back(hop.interfaceIndex);
    return result;
}

std::optional<LinkState> ParseLink(const void* message, std::size_t length) {
    const nlmsghdr* header = Header(message, length);
    if (header == nullptr) return std::nullopt;
    if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return std::nullopt;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    return LinkState{link->ifi_index,
                     header->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) != 0};
}

std::optional<KernelRoute> ParseMainRoute(const void* message, std::size_t length) {
    const nlmsghdr* header = Header(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
    std::uint8_t tos = 0;
    return ReadMainRoute(header, tos);
}

std::optional<InterfaceAddress> ParseInterfaceAddress(const void* message, std::size_t length) {
    const nlmsghdr* header = Header(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWADDR) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return std::nullopt;
    const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (address->ifa_family != AF_INET) return std::nullopt;
    InterfaceAddress result;
    result.interfaceIndex = static_cast<int>(address->ifa_index);
    std::uint32_t flags = address->ifa_flags;
    bool haveLocal = false;
    int attributesLength = static_cast<int>(IFA_PAYLOAD(header));
    for (const rtattr* a = IFA_RTA(address); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
        // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
        // point-to-point link and the same as the local one otherwise.
        if (a->rta_type == IFA_LOCAL) {
            result.address = U32(a);
            haveLocal = true;
        } else if (a->rta_type == IFA_ADDRESS && !haveLocal) {
            result.address = U32(a);
        } else if (a->rta_type == IFA_FLAGS) {
            flags = U32(a);
        }
    }
    result.secondary = (flags & IFA_F_SECONDARY) != 0;
    return result;
}

std::optional<LinkCounters> ParseLinkCounters(const void* message, std::size_t length) {
    const nlmsghdr* header = Header(message, length);
    if (header == nullptr || header->nlmsg_type != RTM_NEWLINK) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return std::nullopt;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    LinkCounters result;
    result.index = link->ifi_index;
    bool have64 = false;
    bool have32 = false;
    int attributesLength = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr* a = IFLA_RTA(link); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
        if (a->rta_type == IFLA_STATS64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
            rtnl_link_stats64 stats;
            std::memcpy(&stats, RTA_DATA(a), sizeof stats);
            result.inOctets = stats.rx_bytes;
            result.outOctets = stats.tx_bytes;
            have64 = true;
        } else if (a->rta_type == IFLA_STATS && !have64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats)) {
            rtnl_link_stats stats;
            std::memcpy(&stats, RTA_DATA(a), sizeof stats);
            result.inOctets = stats.rx_bytes;
            result.outOctets = stats.tx_bytes;
            have32 = true;
        }
    }
    if (!have64 && !have32) return std::nullopt;
    return result;
}

std::vector<std::uint8_t> RouteRequest(const void* kernelMessage, std::size_t length, std::uint16_t type) {
    if (!ParseMainRoute(kernelMessage, length)) return {};
    const auto* header = static_cast<const nlmsghdr*>(kernelMessage);
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    const int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
    bool nexthopObject = false;
    {
        int left = attributesLength;
        for (const rtattr* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            if (a->rta_type == RTA_NH_ID) nexthopObject = true;
        }
    }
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
