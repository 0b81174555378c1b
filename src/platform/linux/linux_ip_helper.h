#pragma once
// The IP helper on Linux, on plain rtnetlink: the main IPv4 unicast table as forward rows
// (route_table), the interfaces' kernel byte counters (link_counters), the adapter list
// (adapter_list), and routes taken out and put back exactly, with their record
// (route_record) for a process that ends in between.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_log.h"
#include "platform/ip_helper.h"
#include "platform/linux/link_counters.h"
#include "platform/linux/netlink_socket.h"
#include "platform/linux/route_record.h"
#include "platform/linux/route_table.h"

namespace tessarin::linux_platform {

class LinuxIpHelper : public IpHelper {
public:
    // Routes taken out are recorded in the per-user runtime folder (RuntimeDirectory).
    LinuxIpHelper() = default;
    // Routes taken out are recorded in the file given, not in the user's own record: for tests
    // and benchmarks, whose routes and killed processes are their own.
    static LinuxIpHelper WithRouteRecordForTesting(std::string removedRoutesRecord) {
        return LinuxIpHelper(std::move(removedRoutesRecord));
    }
    LinuxIpHelper(const LinuxIpHelper&) = delete;
    LinuxIpHelper& operator=(const LinuxIpHelper&) = delete;

    // One dump of the table; the kernel's messages of its routes are kept until the next read,
    // for DeleteIpForwardEntry.
    std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) override;
    // The same dump, its rows made only when asked for (RouteReading), so that the reading
    // costs the address walk and the route step little more than the dump itself.
    ForwardTable ReadSortedForwardTable() override;
    std::uint32_t GetIfEntry2(MIB_IF_ROW2& row) override;
    // Where the record's messages go (a route put back at start, a line dropped, a route left
    // in place); nowhere until set. The log must outlive this helper.
    void SetEventLog(EventLog& log) { log_ = &log; }

    // Takes out the route of the kernel's own message from the last table read that gave this
    // row (the table is read anew only when that read holds none). The route is recorded
    // before it is taken out, and the record cleared once it is back: a process killed in
    // between leaves the record for RestoreRemovedRoutes. A route that cannot be recorded is
    // not taken out (29, and a line in the log).
    std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    // A row taken out here comes back from the message it was taken out by; another is made
    // as the row describes it.
    std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& adapters) override;

    // At start: puts back the routes that a process which ended without doing so (killed,
    // crashed) recorded as taken out, those still missing, and clears their record. A record
    // whose process still runs is left alone; a route that cannot be put back now (its
    // interface is gone) stays recorded for the next start. Each route tried, and each line
    // dropped as unreadable, is a line in the log.
    void RestoreRemovedRoutes();

private:
    explicit LinuxIpHelper(std::string removedRoutesRecord) : record_(std::move(removedRoutesRecord)) {}

    // The record written anew from `removed_`.
    bool KeepRecord();

    RouteTable table_;
    LinkCounterRequest counters_;
    NetlinkSocket dumps_;     // the adapter list
    NetlinkSocket requests_;  // the route changes: one request, one acknowledgement
    RouteRecord record_;
    // Routes taken out, as the kernel's own messages, until they are put back.
    std::vector<std::pair<MIB_IPFORWARDROW, RouteMessage>> removed_;
    EventLog* log_ = &DiscardedEventLog::Instance();
};

}  // namespace tessarin::linux_platform
