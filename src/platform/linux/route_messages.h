#pragma once
// Reading rtnetlink messages: the default routes of the main IPv4 table and the links with
// their up flag. Pure functions over the bytes of one message, so they can be fed messages
// built by a test.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct rtattr;

namespace tessarin::linux_platform {

// A default unicast route of the main table, as far as telling routes apart needs it.
struct DefaultRoute {
    std::uint32_t priority = 0;
    std::uint8_t tos = 0;
    std::uint32_t gateway = 0;
    std::vector<int> interfaces;  // its output interfaces (several for a multipath route)
    friend bool operator==(const DefaultRoute&, const DefaultRoute&) = default;
};

struct LinkState {
    int index = 0;
    bool up = false;
    bool loopback = false;
};

enum class RouteChange { Added, Removed };

// A unicast route of the main IPv4 table, reduced to what the forward rows need. Addresses
// in network order.
struct KernelRoute {
    std::uint32_t destination = 0;
    int prefixLength = 0;
    std::uint32_t protocol = 0;
    std::uint32_t priority = 0;
    struct NextHop {
        std::uint32_t gateway = 0;  // 0: on the link itself
        int interfaceIndex = 0;
    };
    std::vector<NextHop> nextHops;
};

// An IPv4 address of an interface.
struct InterfaceAddress {
    int interfaceIndex = 0;
    std::uint32_t address = 0;  // network order
    bool secondary = false;
};

// What a unicast route of the main IPv4 table is besides its next hops.
struct RouteHead {
    std::uint32_t destination = 0;
    int prefixLength = 0;
    std::uint32_t protocol = 0;
    std::uint32_t priority = 0;
    std::uint8_t tos = 0;
};
// Such a route as its message holds it: its head and its one next hop, or the multipath
// attribute with several.
struct MainRouteMessage {
    RouteHead head;
    KernelRoute::NextHop single;
    const rtattr* multipath = nullptr;
};
// The message is RTM_NEWROUTE or RTM_DELROUTE of a unicast route of the main IPv4 table: read
// without building anything, as the table read goes through here once per route. False for
// any other message.
bool ReadMainRoute(const void* message, std::size_t length, MainRouteMessage& route);
using NextHopHandler = std::function<void(const KernelRoute::NextHop& hop)>;
// Each next hop of the route, in its order.
void ForEachNextHop(const MainRouteMessage& route, const NextHopHandler& onHop);

// The message is RTM_NEWROUTE of a unicast route of the main IPv4 table.
std::optional<KernelRoute> ParseMainRoute(const void* message, std::size_t length);
// The message is RTM_NEWADDR of an IPv4 address.
std::optional<InterfaceAddress> ParseInterfaceAddress(const void* message, std::size_t length);

// The message is RTM_NEWROUTE or RTM_DELROUTE of a default route of the main IPv4 table.
std::optional<DefaultRoute> ParseDefaultRoute(const void* message, std::size_t length,
                                              RouteChange& change);
// The message is RTM_NEWLINK or RTM_DELLINK; a deleted link counts as down.
std::optional<LinkState> ParseLink(const void* message, std::size_t length);

// The byte counters of a link, from an RTM_NEWLINK message (the 64-bit ones when given).
struct LinkCounters {
    int index = 0;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
    std::string name;  // IFLA_IFNAME; empty when the message holds none
};
std::optional<LinkCounters> ParseLinkCounters(const void* message, std::size_t length);

// The request that removes (RTM_DELROUTE) or puts back (RTM_NEWROUTE, NLM_F_CREATE |
// NLM_F_EXCL) the route of the kernel's own RTM_NEWROUTE message, so that it comes back exactly:
// protocol, scope, type, flags, metrics and next hops as they were. A route on a nexthop object
// is named by its object alone (the kernel refuses the object's gateway and device beside it);
// what the kernel reports of a route's state (its cache, dead or link-down flags) is left out.
// Empty when the message is no unicast route of the main IPv4 table.
std::vector<std::uint8_t> RouteRequest(const void* kernelMessage, std::size_t length, std::uint16_t type);

}  // namespace tessarin::linux_platform
