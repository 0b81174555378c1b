#pragma once
// One interface's kernel byte counters, asked for on every tick: one RTM_GETLINK request for
// that interface alone on a kept socket (the 64-bit IFLA_STATS64 counters), no table read.
#include <cstdint>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/netlink_socket.h"

namespace tessarin::linux_platform {

class LinkCounterRequest {
public:
    // Fills row.InOctets and row.OutOctets: 0, kErrorNotFound for an interface that does not
    // exist, another code when the kernel gave no counters.
    std::uint32_t Read(MIB_IF_ROW2& row);

private:
    NetlinkSocket socket_;
    std::vector<std::uint8_t> request_;
};

}  // namespace tessarin::linux_platform
