#pragma once
// The adapter list: every interface but the loopback ones, in index order, each with its IPv4
// addresses in the kernel's order ("0.0.0.0" for one without an address). Read with one
// RTM_GETLINK and one RTM_GETADDR dump.
#include <cstdint>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {

// The list from the links and the IPv4 addresses as the dumps gave them.
std::vector<IP_ADAPTER_INFO> AdaptersOf(std::vector<LinkState> links, const std::vector<InterfaceAddress>& addresses);

// 0 with the list in `adapters`; kErrorNoData when there is no adapter; another code when the
// kernel's lists cannot be read.
std::uint32_t ReadAdapters(NetlinkSocket& socket, std::vector<IP_ADAPTER_INFO>& adapters);

}  // namespace tessarin::linux_platform
