#include "platform/linux/forward_rows.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tessarin::linux_platform {

namespace {

std::uint32_t FromNetworkBytes(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void AppendAttribute(std::vector<std::uint8_t>& request, std::uint16_t type, std::uint32_t value) {
    rtattr attribute{};
    attribute.rta_type = type;
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(sizeof value));
    const std::size_t at = request.size();
    request.resize(at + RTA_SPACE(sizeof value));
    std::memcpy(request.data() + at, &attribute, sizeof attribute);
    std::memcpy(request.data() + at + RTA_LENGTH(0), &value, sizeof value);
}

}  // namespace

std::uint32_t PrefixMask(int prefixLength) {
    const std::uint32_t host = prefixLength <= 0 ? 0u : 0xFFFFFFFFu << (32 - std::min(prefixLength, 32));
    const unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                                    static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
    return FromNetworkBytes(bytes);
}

int PrefixLength(std::uint32_t mask) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&mask);
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        for (int bit = 7; bit >= 0 && (bytes[i] >> bit & 1); --bit) ++length;
    }
    return length;
}

MIB_IPFORWARDROW ForwardRow(const RouteHead& route, const KernelRoute::NextHop& hop, const PrimaryAddresses& primary) {
    MIB_IPFORWARDROW row;
    row.dwForwardDest = route.destination;
    row.dwForwardMask = PrefixMask(route.prefixLength);
    row.dwForwardIfIndex = static_cast<std::uint32_t>(hop.interfaceIndex);
    row.dwForwardProto = route.protocol;
    row.dwForwardMetric1 = route.priority;
    if (hop.gateway != 0) {
        row.dwForwardNextHop = hop.gateway;
        row.dwForwardType = kForwardTypeIndirect;
    } else {
        const auto own = primary.find(hop.interfaceIndex);
        row.dwForwardNextHop = own != primary.end() ? own->second : 0;
        row.dwForwardType = kForwardTypeDirect;
    }
    return row;
}

std::vector<MIB_IPFORWARDROW> ToForwardRows(const std::vector<KernelRoute>& routes, const PrimaryAddresses& primary) {
    std::vector<MIB_IPFORWARDROW> rows;
    for (const auto& route : routes) {
        const RouteHead head{route.destination, route.prefixLength, route.protocol, route.priority, 0};
        for (const auto& hop : route.nextHops) rows.push_back(ForwardRow(head, hop, primary));
    }
    return rows;
}

bool AppendForwardRows(const void* message, std::size_t length, const PrimaryAddresses& primary,
                       std::vector<MIB_IPFORWARDROW>& rows) {
    if (length < NLMSG_HDRLEN || static_cast<const nlmsghdr*>(message)->nlmsg_type != RTM_NEWROUTE) return false;
    MainRouteMessage route;
    if (!ReadMainRoute(message, length, route)) return false;
    if (route.multipath == nullptr) {
        rows.push_back(ForwardRow(route.head, route.single, primary));
    } else {
        ForEachNextHop(route, [&](const KernelRoute::NextHop& hop) { rows.push_back(ForwardRow(route.head, hop, primary)); });
    }
    return true;
}

bool RouteHasRow(const void* message, std::size_t length, const PrimaryAddresses& primary, const MIB_IPFORWARDROW& row) {
    if (length < NLMSG_HDRLEN || static_cast<const nlmsghdr*>(message)->nlmsg_type != RTM_NEWROUTE) return false;
    MainRouteMessage route;
    if (!ReadMainRoute(message, length, route) || route.head.destination != row.dwForwardDest) return false;
    bool found = false;
    ForEachNextHop(route, [&](const KernelRoute::NextHop& hop) {
        found = found || ForwardRow(route.head, hop, primary) == row;
    });
    return found;
}

std::vector<std::uint8_t> NewRouteRequest(const MIB_IPFORWARDROW& row) {
    std::vector<std::uint8_t> request(NLMSG_SPACE(sizeof(rtmsg)));
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_type = RTM_NEWROUTE;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
    const bool direct = row.dwForwardType != kForwardTypeIndirect;
    route->rtm_family = AF_INET;
    route->rtm_dst_len = static_cast<unsigned char>(PrefixLength(row.dwForwardMask));
    route->rtm_table = RT_TABLE_MAIN;
    route->rtm_protocol = static_cast<unsigned char>(row.dwForwardProto != 0 ? row.dwForwardProto : RTPROT_STATIC);
    route->rtm_scope = direct ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
    route->rtm_type = RTN_UNICAST;
    AppendAttribute(request, RTA_TABLE, RT_TABLE_MAIN);
    AppendAttribute(request, RTA_DST, row.dwForwardDest);
    AppendAttribute(request, RTA_PRIORITY, row.dwForwardMetric1);
    AppendAttribute(request, RTA_OIF, row.dwForwardIfIndex);
    if (!direct) AppendAttribute(request, RTA_GATEWAY, row.dwForwardNextHop);
    reinterpret_cast<nlmsghdr*>(request.data())->nlmsg_len = static_cast<std::uint32_t>(request.size());
    return request;
}

}  // namespace tessarin::linux_platform
