#include "platform/linux/link_counters.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "platform/linux/route_messages.h"
#include "platform/win_types.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorGenFailure = 31;

}  // namespace

std::uint32_t LinkCounterRequest::Read(MIB_IF_ROW2& row) {
    if (row.InterfaceIndex == 0) return kErrorNotFound;
    // Kept between ticks, as the socket is.
    if (request_.size() != NLMSG_SPACE(sizeof(ifinfomsg))) request_.assign(NLMSG_SPACE(sizeof(ifinfomsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(request_.data());
    header->nlmsg_type = RTM_GETLINK;
    header->nlmsg_flags = NLM_F_REQUEST;
    auto* link = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = static_cast<int>(row.InterfaceIndex);
    std::optional<LinkCounters> counters;
    const int error = socket_.Ask(request_, [&](const nlmsghdr* h, std::size_t length) {
        counters = ParseLinkCounters(h, length);
    });
    if (error == ENODEV) return kErrorNotFound;
    if (error != 0 || !counters || counters->index != static_cast<int>(row.InterfaceIndex)) return kErrorGenFailure;
    row.InOctets = counters->inOctets;
    row.OutOctets = counters->outOctets;
    row.Alias = std::move(counters->name);
    return kErrorSuccess;
}

}  // namespace tessarin::linux_platform
