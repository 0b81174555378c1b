#include "platform/linux/adapter_list.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/win_types.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorGenFailure = 31;

}  // namespace

std::vector<IP_ADAPTER_INFO> AdaptersOf(std::vector<LinkState> links, const std::vector<InterfaceAddress>& addresses) {
    // The kernel lists links in index order on newer kernels only.
    std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    std::vector<IP_ADAPTER_INFO> adapters;
    for (const LinkState& link : links) {
        if (link.loopback) continue;
        IP_ADAPTER_INFO adapter;
        for (const InterfaceAddress& address : addresses) {
            if (address.interfaceIndex != link.index) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &address.address, text, sizeof text);
            adapter.IpAddressList.emplace_back(text);
        }
        if (adapter.IpAddressList.empty()) adapter.IpAddressList.emplace_back("0.0.0.0");
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::uint32_t ReadAdapters(NetlinkSocket& socket, std::vector<IP_ADAPTER_INFO>& adapters) {
    adapters.clear();
    std::vector<LinkState> links;
    std::vector<InterfaceAddress> addresses;
    const int linkError = socket.Dump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr* h, std::size_t length) {
        if (const auto link = ParseLink(h, length)) links.push_back(*link);
    });
    if (linkError != 0) return kErrorGenFailure;
    const int addressError = socket.Dump(RTM_GETADDR, AF_INET, [&](const nlmsghdr* h, std::size_t length) {
        if (const auto address = ParseInterfaceAddress(h, length)) addresses.push_back(*address);
    });
    if (addressError != 0) return kErrorGenFailure;
    adapters = AdaptersOf(std::move(links), addresses);
    return adapters.empty() ? kErrorNoData : kErrorSuccess;
}

}  // namespace tessarin::linux_platform
