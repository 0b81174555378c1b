#pragma once
// The IP helper on Linux, on plain rtnetlink: the main IPv4 unicast table as forward rows,
// the interfaces' kernel byte counters, routes taken out and put back exactly (libnl-route-3
// only builds a route that was never taken out).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_log.h"
#include "platform/ip_helper.h"
#include "platform/linux/netlink_dump.h"
#include "platform/linux/route_messages.h"

struct nl_sock;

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
    // Routes taken out are recorded in the per-user runtime folder (RuntimeDirectory).
    LinuxIpHelper();
    // Routes taken out are recorded in the file given.
    explicit LinuxIpHelper(std::string removedRoutesRecord);
    ~LinuxIpHelper() override;
    LinuxIpHelper(const LinuxIpHelper&) = delete;
    LinuxIpHelper& operator=(const LinuxIpHelper&) = delete;

    std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) override;
    std::uint32_t GetIfEntry2(MIB_IF_ROW2& row) override;
    // Where the record's messages go (a route put back at start, a line dropped, a route left
    // in place); nowhere until set. The log must outlive this helper.
    void SetEventLog(EventLog& log) { log_ = &log; }

    // The route is recorded before it is taken out, and the record cleared once it is back:
    // a process killed in between leaves the record for RestoreRemovedRoutes. A route that
    // cannot be recorded is not taken out (29, and a line in the log).
    std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* adapters, std::uint32_t& count) override;

    // At start: puts back the routes that a process which ended without doing so (killed,
    // crashed) recorded as taken out, those still missing, and clears their record. A record
    // whose process still runs is left alone; a route that cannot be put back now (its
    // interface is gone) stays recorded for the next start. Each route tried, and each line
    // dropped as unreadable, is a line in the log.
    void RestoreRemovedRoutes();

private:
    nl_sock* Socket();
    // The table as forward rows, read with one plain dump (linear in its size). When
    // `wanted` is given, `message` receives the kernel's message of the route with that row.
    bool ReadTable(std::vector<MIB_IPFORWARDROW>& rows, const MIB_IPFORWARDROW* wanted = nullptr,
                   std::vector<std::uint8_t>* message = nullptr);
    // Writes the routes now taken out to the record, holding it locked while there are any;
    // removes it when there are none.
    bool WriteRecord();
    // The record's file, chosen on first use; empty when there is no folder for it.
    const std::string& RecordPath();

    nl_sock* socket_ = nullptr;
    // For the counters and the route changes: one request, one answer.
    NetlinkRequester requester_;
    std::vector<std::uint8_t> request_;
    // Routes taken out, as the kernel's own messages, until they are put back.
    std::vector<std::pair<MIB_IPFORWARDROW, std::vector<std::uint8_t>>> removed_;
    std::string recordPath_;
    bool recordChosen_ = false;
    std::string recordProblem_;  // why there is no record path, when there is none
    int recordFd_ = -1;
    EventLog* log_ = &DiscardedEventLog::Instance();
};

// Every non-loopback interface in index order with its IPv4 addresses in the kernel's order;
// "0.0.0.0" for one without an address.
std::vector<IP_ADAPTER_INFO> ReadAdapters();

}  // namespace tessarin::linux_platform
