#include "platform/linux/linux_ip_helper.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <sys/socket.h>

#include "platform/win_types.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorGenFailure = 31;

std::uint32_t FromNetworkBytes(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

std::uint32_t AddressOf(nl_addr* address) {
    if (address == nullptr || nl_addr_get_len(address) < 4) return 0;  // the default route has none
    return FromNetworkBytes(static_cast<const unsigned char*>(nl_addr_get_binary_addr(address)));
}

}  // namespace

std::uint32_t PrefixMask(int prefixLength) {
    const std::uint32_t host = prefixLength <= 0 ? 0u : 0xFFFFFFFFu << (32 - std::min(prefixLength, 32));
    const unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24),
                                    static_cast<unsigned char>(host >> 16),
                                    static_cast<unsigned char>(host >> 8),
                                    static_cast<unsigned char>(host)};
    return FromNetworkBytes(bytes);
}

std::vector<MIB_IPFORWARDROW> ToForwardRows(const std::vector<KernelRoute>& routes,
                                            const std::map<int, std::uint32_t>& primaryAddress) {
    std::vector<MIB_IPFORWARDROW> rows;
    for (const auto& route : routes) {
        for (const auto& hop : route.nextHops) {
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
                const auto own = primaryAddress.find(hop.interfaceIndex);
                row.dwForwardNextHop = own != primaryAddress.end() ? own->second : 0;
                row.dwForwardType = kForwardTypeDirect;
            }
            rows.push_back(row);
        }
    }
    return rows;
}

LinuxIpHelper::~LinuxIpHelper() {
    if (socket_ != nullptr) nl_socket_free(socket_);
}

nl_sock* LinuxIpHelper::Socket() {
    if (socket_ != nullptr) return socket_;
    nl_sock* sock = nl_socket_alloc();
    if (sock == nullptr) return nullptr;
    if (nl_connect(sock, NETLINK_ROUTE) != 0) {
        nl_socket_free(sock);
        return nullptr;
    }
    socket_ = sock;
    return socket_;
}

bool LinuxIpHelper::ReadRoutes(std::vector<KernelRoute>& routes,
                               std::map<int, std::uint32_t>& primary) {
    nl_sock* sock = Socket();
    if (sock == nullptr) return false;
    nl_cache* addresses = nullptr;
    if (rtnl_addr_alloc_cache(sock, &addresses) != 0) return false;
    for (nl_object* o = nl_cache_get_first(addresses); o != nullptr; o = nl_cache_get_next(o)) {
        auto* address = reinterpret_cast<rtnl_addr*>(o);
        if (rtnl_addr_get_family(address) != AF_INET) continue;
        if (rtnl_addr_get_flags(address) & IFA_F_SECONDARY) continue;
        // The first primary address of an interface, in the kernel's order.
        primary.emplace(rtnl_addr_get_ifindex(address), AddressOf(rtnl_addr_get_local(address)));
    }
    nl_cache_free(addresses);

    nl_cache* cache = nullptr;
    if (rtnl_route_alloc_cache(sock, AF_INET, 0, &cache) != 0) return false;
    for (nl_object* o = nl_cache_get_first(cache); o != nullptr; o = nl_cache_get_next(o)) {
        auto* route = reinterpret_cast<rtnl_route*>(o);
        if (rtnl_route_get_table(route) != RT_TABLE_MAIN || rtnl_route_get_type(route) != RTN_UNICAST) {
            continue;
        }
        KernelRoute kernelRoute;
        nl_addr* destination = rtnl_route_get_dst(route);
        // nl_addr2str calls the default route "none"; its prefix length tells it apart.
        kernelRoute.destination = AddressOf(destination);
        kernelRoute.prefixLength = destination != nullptr ? static_cast<int>(nl_addr_get_prefixlen(destination)) : 0;
        kernelRoute.protocol = rtnl_route_get_protocol(route);
        kernelRoute.priority = rtnl_route_get_priority(route);
        for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
            kernelRoute.nextHops.push_back(
                {AddressOf(rtnl_route_nh_get_gateway(hop)), rtnl_route_nh_get_ifindex(hop)});
        }
        routes.push_back(std::move(kernelRoute));
    }
    nl_cache_free(cache);
    return true;
}

std::uint32_t LinuxIpHelper::GetIpForwardTable(std::uint8_t* buffer, std::uint32_t& size,
                                               bool order) {
    std::vector<KernelRoute> routes;
    std::map<int, std::uint32_t> primary;
    if (!ReadRoutes(routes, primary)) return kErrorGenFailure;
    return AnswerForwardTable(ToForwardRows(routes, primary), buffer, size, order);
}

std::uint32_t LinuxIpHelper::GetIfEntry(MIB_IFROW& row) {
    nl_sock* sock = Socket();
    if (sock == nullptr) return kErrorGenFailure;
    // One request for this interface alone, so the counters are fresh and no table is read.
    rtnl_link* link = nullptr;
    if (row.dwIndex == 0 || rtnl_link_get_kernel(sock, static_cast<int>(row.dwIndex), nullptr, &link) != 0) {
        return kErrorNotFound;
    }
    row.dwInOctets = static_cast<std::uint32_t>(rtnl_link_get_stat(link, RTNL_LINK_RX_BYTES));
    row.dwOutOctets = static_cast<std::uint32_t>(rtnl_link_get_stat(link, RTNL_LINK_TX_BYTES));
    rtnl_link_put(link);
    return kErrorSuccess;
}

}  // namespace tessarin::linux_platform
