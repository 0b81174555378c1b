#include "platform/linux/route_reading.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tessarin::linux_platform {

namespace {

// The body of a message that may be a unicast IPv4 route: what a question looks at before it
// reads the message whole (ReadMainRoute decides the rest).
const rtmsg* UnicastRoute(const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return nullptr;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
    return route->rtm_family == AF_INET && route->rtm_type == RTN_UNICAST ? route : nullptr;
}

// The route's destination as its rows have it (the first RTA_DST, as the attribute table
// takes it; 0 when there is none), found without reading the other attributes.
std::uint32_t Destination(const nlmsghdr* h, const rtmsg* route) {
    int length = static_cast<int>(RTM_PAYLOAD(h));
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_DST) return AttributeU32(a);
    }
    return 0;
}

}  // namespace

std::vector<MIB_IPFORWARDROW> RouteReading::RowsTo(std::uint32_t destination, std::uint32_t mask) const {
    std::vector<MIB_IPFORWARDROW> rows;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t) {
        const rtmsg* route = UnicastRoute(h);
        if (route != nullptr && PrefixMask(route->rtm_dst_len) == mask && Destination(h, route) == destination) {
            AppendForwardRows(h, h->nlmsg_len, primary_, rows);
        }
        return true;
    });
    SortForwardRows(rows);
    return rows;
}

std::vector<MIB_IPFORWARDROW> RouteReading::RowsHolding(std::uint32_t address) const {
    std::vector<MIB_IPFORWARDROW> rows;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t) {
        const rtmsg* route = UnicastRoute(h);
        if (route == nullptr) return true;
        // A default route holds every address: its destination need not be looked for.
        const std::uint32_t mask = PrefixMask(route->rtm_dst_len);
        if (mask == 0 || ((Destination(h, route) ^ address) & mask) == 0) AppendForwardRows(h, h->nlmsg_len, primary_, rows);
        return true;
    });
    SortForwardRows(rows);
    return rows;
}

void RouteReading::AppendAllRows(std::vector<MIB_IPFORWARDROW>& rows) const {
    messages_.ForEach([&](const nlmsghdr* h, std::size_t) {
        AppendForwardRows(h, h->nlmsg_len, primary_, rows);
        return true;
    });
}

RouteMessage RouteReading::MessageOf(const MIB_IPFORWARDROW& row) const {
    RouteMessage found;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t at) {
        const rtmsg* route = UnicastRoute(h);
        if (route == nullptr || PrefixMask(route->rtm_dst_len) != row.dwForwardMask ||
            Destination(h, route) != row.dwForwardDest || !RouteHasRow(h, h->nlmsg_len, primary_, row)) {
            return true;
        }
        found.assign(messages_.Data() + at, messages_.Data() + at + h->nlmsg_len);
        return false;
    });
    return found;
}

}  // namespace tessarin::linux_platform
