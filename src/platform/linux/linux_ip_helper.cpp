#include "platform/linux/linux_ip_helper.h"

#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/ipv4_address.h"
#include "platform/linux/adapter_list.h"
#include "platform/linux/forward_rows.h"
#include "platform/win_types.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorWriteFault = 29;

// The route of a kernel message as `ip route` would name it, for the log.
std::string DescribeRoute(const RouteMessage& message) {
    const auto route = ParseMainRoute(message.data(), message.size());
    if (!route) return "(no route)";
    std::string text = AddrToStr(route->destination) + "/" + std::to_string(route->prefixLength);
    for (const auto& hop : route->nextHops) {
        if (hop.gateway != 0) text += " via " + AddrToStr(hop.gateway);
        char name[IF_NAMESIZE] = {};
        text += " dev ";
        text += if_indextoname(static_cast<unsigned>(hop.interfaceIndex), name) != nullptr
                    ? std::string(name)
                    : std::to_string(hop.interfaceIndex);
    }
    return text;
}

}  // namespace

bool LinuxIpHelper::KeepRecord() {
    std::vector<RouteMessage> routes;
    routes.reserve(removed_.size());
    for (const auto& [row, message] : removed_) routes.push_back(message);
    return record_.Keep(routes);
}

void LinuxIpHelper::RestoreRemovedRoutes() {
    std::string problem;
    auto left = record_.TakeLeft(problem);
    if (!problem.empty()) log_->Write(problem, LogLevel::Warning);
    if (!left) return;
    std::vector<std::string> kept;
    for (const std::string& line : left->lines) {
        const RouteMessage message = FromRecordLine(line);
        // Only a unicast route of the main table is ever put back; anything else is dropped.
        std::vector<std::uint8_t> request = RouteRequest(message.data(), message.size(), RTM_NEWROUTE);
        if (request.empty()) {
            log_->Write("An unreadable line of the route record " + record_.Path() + " was dropped", LogLevel::Warning);
            continue;
        }
        const std::string route = DescribeRoute(message);
        // EEXIST: the route (or one in its place) is there again.
        const int error = requests_.Ask(request);
        if (error == 0) {
            log_->Write("Route put back that an earlier run left out: " + route);
        } else if (error == EEXIST) {
            log_->Write("Route that an earlier run left out is back already: " + route);
        } else {
            log_->Write("Route that an earlier run left out not put back (" + std::string(std::strerror(error)) +
                        "), kept for the next start: " + route,
                        LogLevel::Error);
            kept.push_back(line);
        }
    }
    record_.Settle(*left, kept);
}

std::uint32_t LinuxIpHelper::GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) {
    if (!table_.Read(table)) return kErrorGenFailure;
    if (order) SortForwardRows(table);
    return kErrorSuccess;
}

ForwardTable LinuxIpHelper::ReadSortedForwardTable() {
    std::shared_ptr<const RouteReading> reading = table_.Read();
    if (reading == nullptr) return {};
    return ForwardTable(std::move(reading));
}

std::uint32_t LinuxIpHelper::GetIfEntry2(MIB_IF_ROW2& row) {
    return counters_.Read(row);
}

std::uint32_t LinuxIpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    // The kernel's own description of the route, from the reading the row came from: deleting
    // by it and re-adding it brings protocol, scope, priority, flags and a nexthop object back
    // exactly. A row that reading did not give is looked for in a reading of its own.
    RouteMessage message = table_.MessageOf(row);
    if (message.empty()) {
        if (table_.Read() == nullptr) return kErrorGenFailure;
        message = table_.MessageOf(row);
    }
    if (message.empty()) return kErrorNotFound;
    std::vector<std::uint8_t> request = RouteRequest(message.data(), message.size(), RTM_DELROUTE);
    if (request.empty()) return kErrorGenFailure;
    // Recorded first: a kill between the two steps must not lose the route. A route that
    // cannot be recorded stays in place; the upload goes on past it.
    removed_.emplace_back(row, std::move(message));
    if (!KeepRecord()) {
        log_->Write("Route left in place, since the route record cannot be kept: " + record_.Problem() + ": " +
                    DescribeRoute(removed_.back().second),
                    LogLevel::Warning);
        removed_.pop_back();
        KeepRecord();
        return kErrorWriteFault;
    }
    if (requests_.Ask(request) != 0) {
        removed_.pop_back();
        KeepRecord();
        return kErrorGenFailure;
    }
    return kErrorSuccess;
}

std::uint32_t LinuxIpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    const auto saved = std::find_if(removed_.begin(), removed_.end(), [&](const auto& e) { return e.first == row; });
    if (saved != removed_.end()) {
        std::vector<std::uint8_t> request = RouteRequest(saved->second.data(), saved->second.size(), RTM_NEWROUTE);
        removed_.erase(saved);
        const int error = request.empty() ? EINVAL : requests_.Ask(request);
        KeepRecord();
        return error == 0 ? kErrorSuccess : kErrorGenFailure;
    }
    // A row that was never removed here: the route as the row describes it.
    std::vector<std::uint8_t> request = NewRouteRequest(row);
    return requests_.Ask(request) == 0 ? kErrorSuccess : kErrorGenFailure;
}

std::uint32_t LinuxIpHelper::GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& adapters) {
    return ReadAdapters(dumps_, adapters);
}

}  // namespace tessarin::linux_platform
