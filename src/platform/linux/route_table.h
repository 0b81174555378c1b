#pragma once
// The main IPv4 table read as forward rows: one RTM_GETROUTE dump, parsed as it arrives (linear
// in the table's size; libnl's route cache grows with its square), with the kernel's message of
// each route kept until the next read, so that a route taken out is taken out (and put back)
// exactly as the kernel described it in the very reading its row came from.
#include <cstdint>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/forward_rows.h"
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

class RouteTable {
public:
    // The rows in the kernel's order, one per next hop; false when the table cannot be read.
    bool Read(std::vector<MIB_IPFORWARDROW>& rows);
    // The kernel's message of the first route of the last read that has `row` among its rows;
    // empty when that read holds none.
    RouteMessage MessageOf(const MIB_IPFORWARDROW& row) const;

private:
    NetlinkSocket dumps_;
    PrimaryAddressWatch addresses_;
    // The last read: the messages of its routes back to back, and the addresses its rows used.
    std::vector<std::uint8_t> messages_;
    PrimaryAddresses primary_;
    std::size_t lastRows_ = 0;
};

}  // namespace tessarin::linux_platform
