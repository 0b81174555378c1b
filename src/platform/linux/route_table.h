#pragma once
// The main IPv4 table read: one RTM_GETROUTE dump (linear in the table's size; libnl's route
// cache grows with its square), its kernel messages kept as they came and rows made from them
// only when asked for, so that one reading serves an announcement's address walk and its route
// step, and a route taken out is taken out (and put back) exactly as the kernel described it in
// the very reading its row came from.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/forward_rows.h"
#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_reading.h"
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
    // One reading: the dump's messages kept (RouteReading), rows made only when asked; null
    // when the table cannot be read. The reading stays as it was for as long as it is held; the
    // next read fills the same buffer again once nobody holds it any more.
    std::shared_ptr<const RouteReading> Read();
    // The rows of a new reading in the kernel's order, one per next hop; false when the table
    // cannot be read.
    bool Read(std::vector<MIB_IPFORWARDROW>& rows);
    // The kernel's message of the first route of the last read that has `row` among its rows;
    // empty when that read holds none.
    RouteMessage MessageOf(const MIB_IPFORWARDROW& row) const;

private:
    NetlinkSocket dumps_;
    PrimaryAddressWatch addresses_;
    std::shared_ptr<RouteReading> last_ = std::make_shared<RouteReading>();
    std::size_t lastRows_ = 0;
};

}  // namespace tessarin::linux_platform
