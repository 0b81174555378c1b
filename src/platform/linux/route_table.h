#pragma once
// The main IPv4 table read: one RTM_GETROUTE dump (linear in the table's size; libnl's route
// cache grows with its square), its kernel messages kept as they came and rows made from them
// only when asked for (RouteReading), so that one reading serves an announcement's address walk
// and its route step, and a route taken out is taken out (and put back) exactly as the kernel
// described it in the very reading its row came from.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_reading.h"
#include "platform/linux/route_record.h"

namespace tessarin::linux_platform {

class RouteTable {
public:
    // A new reading; null when the table cannot be read. The reading stays as it was for as
    // long as it is held; the next read fills the same buffer again once nobody holds it.
    std::shared_ptr<const RouteReading> Read();
    // The rows of a new reading in the kernel's order, one per next hop; false when the table
    // cannot be read.
    bool Read(std::vector<MIB_IPFORWARDROW>& rows);
    // The kernel's message of the first route of the last read that has `row` among its rows;
    // empty when that read holds none.
    RouteMessage MessageOf(const MIB_IPFORWARDROW& row) const;

private:
    NetlinkSocket dumps_;
    // Shared with the readings, which ask it when they first make a direct route's row.
    std::shared_ptr<PrimaryAddressWatch> addresses_ = std::make_shared<PrimaryAddressWatch>();
    std::shared_ptr<RouteReading> last_ = std::make_shared<RouteReading>(addresses_);
    std::size_t lastRows_ = 0;
};

}  // namespace tessarin::linux_platform
