#pragma once
// The IP helper on Linux, through libnl-route-3: the main IPv4 unicast table as forward rows,
// and the interfaces' kernel byte counters.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/route_messages.h"

struct nl_sock;
struct rtnl_route;

namespace tessarin::linux_platform {

// Network-order mask of a prefix length.
std::uint32_t PrefixMask(int prefixLength);
// One row per next hop. A route without a gateway has the interface's primary address as its
// next hop, as the system expects of direct routes (on a point-to-point link that is the
// machine's own address on it).
std::vector<MIB_IPFORWARDROW> ToForwardRows(const std::vector<KernelRoute>& routes,
                                            const std::map<int, std::uint32_t>& primaryAddress);

class LinuxIpHelper : public IpHelper {
public:
    LinuxIpHelper() = default;
    ~LinuxIpHelper() override;
    LinuxIpHelper(const LinuxIpHelper&) = delete;
    LinuxIpHelper& operator=(const LinuxIpHelper&) = delete;

    std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) override;
    std::uint32_t GetIfEntry(MIB_IFROW& row) override;
    std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* adapters, std::uint32_t& count) override;

private:
    nl_sock* Socket();
    nl_sock* CountersSocket();
    // The table as forward rows, read with one plain dump (linear in its size). When
    // `wanted` is given, `message` receives the kernel's message of the route with that row.
    bool ReadTable(std::vector<MIB_IPFORWARDROW>& rows, const MIB_IPFORWARDROW* wanted = nullptr,
                   std::vector<std::uint8_t>* message = nullptr);

    nl_sock* socket_ = nullptr;
    // For the counters: one request, one answer, no acknowledgement, no peeking.
    nl_sock* countersSocket_ = nullptr;
    // Routes taken out, as the kernel held them, until they are put back: re-adding the very
    // object keeps its protocol, scope, priority and flags exactly.
    std::vector<std::pair<MIB_IPFORWARDROW, rtnl_route*>> removed_;
};

// Every non-loopback interface in index order with its IPv4 addresses in the kernel's order;
// "0.0.0.0" for one without an address.
std::vector<IP_ADAPTER_INFO> ReadAdapters();

}  // namespace tessarin::linux_platform
