#pragma once
// One reading of the main IPv4 table: the kernel's messages of one RTM_GETROUTE dump, kept as
// they came (one buffer, nothing made per route). Rows are made from it only when asked for, of
// the routes the question can pick: an announcement's address walk needs the default routes,
// its route step the routes that hold the server's address and the server's host route; a whole
// table is made only for GetIpForwardTable.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/forward_rows.h"
#include "platform/linux/netlink_messages.h"
#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_record.h"

namespace tessarin::linux_platform {

// The interfaces' primary addresses (the next hops of direct routes): read with one
// RTM_GETADDR dump, then kept for as long as the kernel tells of no address change.
class PrimaryAddressWatch {
public:
    // Null when they cannot be read.
    const PrimaryAddresses* Current();

private:
    NetlinkSocket notices_{RTMGRP_IPV4_IFADDR};
    NetlinkSocket dumps_;
    PrimaryAddresses primary_;
    bool valid_ = false;
};

class RouteReading : public ForwardTable::Source {
public:
    // The primary addresses are asked of `addresses` when the first row of a direct route is
    // made, and kept with the reading from then on, so that each of its rows, and the message
    // found again for a row, go by the same addresses. A reading whose rows all have gateways
    // (the default route through the provider's router, the routes behind it) reads none.
    explicit RouteReading(std::shared_ptr<PrimaryAddressWatch> addresses) : watch_(std::move(addresses)) {}
    // The dump's answer (NetlinkSocket::DumpKept), with the primary addresses of its moment.
    RouteReading(MessageBuffer messages, PrimaryAddresses primary);

    // Rows of the routes asked for, one per next hop, in the sorted table's order. Where a row
    // needs the primary addresses and they cannot be read, the answer is empty, as for a table
    // that cannot be read.
    std::vector<MIB_IPFORWARDROW> RowsTo(std::uint32_t destination, std::uint32_t mask) const override;
    std::vector<MIB_IPFORWARDROW> RowsHolding(std::uint32_t address) const override;
    // Every row, in the kernel's order, after those in `rows`; false when the primary
    // addresses cannot be read.
    bool AppendAllRows(std::vector<MIB_IPFORWARDROW>& rows) const;
    // The kernel's message of the first route that has `row` among its rows; empty when the
    // reading holds none.
    RouteMessage MessageOf(const MIB_IPFORWARDROW& row) const;

    // Emptied for the route table to dump into anew, once nobody holds it any more.
    MessageBuffer& Refill();
    // Notes the default routes among the messages from `first` on, just received, so that the
    // address walk need not look through the whole table again.
    void NoteDatagram(std::size_t first);
    std::size_t Size() const { return messages_.Size(); }

private:
    enum class Addresses { Unknown, Known, Unreadable };
    // The primary addresses of this reading, read when first asked for; null when they
    // cannot be read.
    const PrimaryAddresses* Primary() const;
    // Appends the rows of the message; false when they need addresses that cannot be read.
    bool AppendRows(const nlmsghdr* message, std::vector<MIB_IPFORWARDROW>& rows) const;

    MessageBuffer messages_;
    // Where the messages of routes with prefix length 0 are.
    std::vector<std::size_t> defaults_;
    std::shared_ptr<PrimaryAddressWatch> watch_;
    mutable Addresses state_ = Addresses::Unknown;
    mutable PrimaryAddresses primary_;
};

}  // namespace tessarin::linux_platform
