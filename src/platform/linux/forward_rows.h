#pragma once
// Between the kernel's routes and the system's forward rows: a route message to its rows, and a
// row that was never taken out to the request that makes such a route.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {

// The first primary IPv4 address of each interface, by index.
using PrimaryAddresses = std::map<int, std::uint32_t>;

// Network-order mask of a prefix length, and the prefix length of such a mask.
std::uint32_t PrefixMask(int prefixLength);
int PrefixLength(std::uint32_t mask);

// The row of one next hop. A hop without a gateway has the interface's primary address as its
// next hop, as the system expects of direct routes (on a point-to-point link that is the
// machine's own address on it); 0 when the interface has none.
MIB_IPFORWARDROW ForwardRow(const RouteHead& route, const KernelRoute::NextHop& hop, const PrimaryAddresses& primary);
// One row per next hop of each route.
std::vector<MIB_IPFORWARDROW> ToForwardRows(const std::vector<KernelRoute>& routes, const PrimaryAddresses& primary);
// Appends the rows of one RTM_NEWROUTE message, one per next hop; false, with nothing appended,
// when it is no unicast route of the main IPv4 table.
bool AppendForwardRows(const void* message, std::size_t length, const PrimaryAddresses& primary,
                       std::vector<MIB_IPFORWARDROW>& rows);
// Whether the route of the message has `row` among its rows.
bool RouteHasRow(const void* message, std::size_t length, const PrimaryAddresses& primary, const MIB_IPFORWARDROW& row);

// The RTM_NEWROUTE request (NLM_F_CREATE | NLM_F_EXCL, acknowledged) for a route that the row
// describes: a unicast route of the main table to its destination and mask on its interface,
// through its next hop when it is indirect (else on the link), with its protocol (static when
// none) and its first metric as the priority.
std::vector<std::uint8_t> NewRouteRequest(const MIB_IPFORWARDROW& row);

}  // namespace tessarin::linux_platform
