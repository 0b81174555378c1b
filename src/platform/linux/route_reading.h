#pragma once
// One reading of the main IPv4 table: the kernel's messages of one RTM_GETROUTE dump, kept as
// they came (one buffer, nothing made per route), and the interfaces' primary addresses of that
// moment. Rows are made from it only when asked for, of the routes the question can pick: an
// announcement's address walk needs the default routes, its route step the routes that hold the
// server's address and the server's host route, and a whole table is built only for
// GetIpForwardTable.
#include <cstdint>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/forward_rows.h"
#include "platform/linux/netlink_messages.h"
#include "platform/linux/route_record.h"

namespace tessarin::linux_platform {

class RouteReading : public ForwardTable::Source {
public:
    RouteReading() = default;
    // The dump's answer (NetlinkSocket::DumpKept), with the primary addresses its direct
    // routes take as next hops.
    RouteReading(MessageBuffer messages, PrimaryAddresses primary)
        : messages_(std::move(messages)), primary_(std::move(primary)) {}

    // Rows of the routes asked for, one per next hop, in the sorted table's order.
    std::vector<MIB_IPFORWARDROW> RowsTo(std::uint32_t destination, std::uint32_t mask) const override;
    std::vector<MIB_IPFORWARDROW> RowsHolding(std::uint32_t address) const override;
    // Every row, in the kernel's order, after those in `rows`.
    void AppendAllRows(std::vector<MIB_IPFORWARDROW>& rows) const;
    // The kernel's message of the first route that has `row` among its rows; empty when the
    // reading holds none.
    RouteMessage MessageOf(const MIB_IPFORWARDROW& row) const;

    // Filled anew by the route table, in place, once nobody holds it any more.
    MessageBuffer& Messages() { return messages_; }
    PrimaryAddresses& Primary() { return primary_; }
    std::size_t Size() const { return messages_.Size(); }

private:
    MessageBuffer messages_;
    PrimaryAddresses primary_;
};

}  // namespace tessarin::linux_platform
