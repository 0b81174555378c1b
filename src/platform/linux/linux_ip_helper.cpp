#include "platform/linux/linux_ip_helper.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <netlink/netlink.h>
#include <netlink/route/route.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>

#include "base/ipv4_address.h"

#include "platform/linux/linux_kernel.h"
#include "platform/linux/netlink_dump.h"
#include "platform/win_types.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorWriteFault = 29;

std::uint32_t FromNetworkBytes(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}


}  // namespace

std::uint32_t PrefixMask(int prefixLength) {
    const std::uint32_t host = prefixLength <= 0 ? 0u : 0xFFFFFFFFu << (32 - std::min(prefixLength, 32));
    const unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24),
                                    static_cast<unsigned char>(host >> 16),
                                    static_cast<unsigned char>(host >> 8),
                                    static_cast<unsigned char>(host)};
    return FromNetworkBytes(bytes);
}

std::vector<MIB_IPFORWARDROW> ToForwardRows(const std::vector<KernelRoute>& routes,
                                            const std::map<int, std::uint32_t>& primaryAddress) {
    std::vector<MIB_IPFORWARDROW> rows;
    for (const auto& route : routes) {
        for (const auto& hop : route.nextHops) {
            MIB_IPFORWARDROW row;
            row.dwForwardDest = route.destination;
            row.dwForwardMask = PrefixMask(route.prefixLength);
            row.dwForwardIfIndex = static_cast<std::uint32_t>(hop.interfaceIndex);
            row.dwForwardProto = route.protocol;
            row.dwForwardMetric1 = route.priority;
            if (hop.gateway != 0) {
                row.dwForwardNextHop = hop.gateway;
                row.dwForwardType = kForwardTypeIndirect;
            } else {
                const auto own = primaryAddress.find(hop.interfaceIndex);
                row.dwForwardNextHop = own != primaryAddress.end() ? own->second : 0;
                row.dwForwardType = kForwardTypeDirect;
            }
            rows.push_back(row);
        }
    }
    return rows;
}

namespace {

// The route of a kernel message as `ip route` would name it, for the log.
std::string DescribeRoute(const std::vector<std::uint8_t>& message) {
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

// The record holds one route a line: the kernel's message in hexadecimal.
std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return {};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

bool WriteWhole(int fd, const std::string& text) {
    if (ftruncate(fd, 0) != 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return fsync(fd) == 0;
}

std::string ReadWhole(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    while (true) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
        if (text.size() > (1u << 20)) break;  // no record of ours is that long
    }
    return text;
}

int OpenRecord(const std::string& path, int flags) {
    if (path.empty()) return -1;
    return open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

LinuxIpHelper::LinuxIpHelper() = default;

LinuxIpHelper::LinuxIpHelper(std::string removedRoutesRecord)
    : recordPath_(std::move(removedRoutesRecord)), recordChosen_(true) {}

const std::string& LinuxIpHelper::RecordPath() {
    // Looked for when first needed: a helper that only reads tables makes no folder.
    if (!recordChosen_) {
        recordChosen_ = true;
        const RuntimeFolder folder = FindRuntimeFolder();
        if (folder.path.empty()) {
            recordProblem_ = folder.problem;
        } else {
            recordPath_ = folder.path + "/Tessarin-removed-routes";
        }
    }
    return recordPath_;
}

LinuxIpHelper::~LinuxIpHelper() {
    // Routes still out stay recorded: the next start puts them back.
    if (recordFd_ >= 0) close(recordFd_);
    if (socket_ != nullptr) nl_socket_free(socket_);
}

nl_sock* LinuxIpHelper::Socket() {
    if (socket_ != nullptr) return socket_;
    nl_sock* sock = nl_socket_alloc();
    if (sock == nullptr) return nullptr;
    if (nl_connect(sock, NETLINK_ROUTE) != 0) {
        nl_socket_free(sock);
        return nullptr;
    }
    socket_ = sock;
    return socket_;
}

bool LinuxIpHelper::WriteRecord() {
    if (removed_.empty()) {
        if (recordFd_ >= 0) {
            unlink(recordPath_.c_str());
            close(recordFd_);
            recordFd_ = -1;
        }
        return true;
    }
    if (recordFd_ < 0) {
        const int fd = OpenRecord(RecordPath(), O_CREAT);
        if (fd < 0) return false;
        // Held while routes are out, so that a start meanwhile leaves them to this process.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        recordFd_ = fd;
    }
    std::string text;
    for (const auto& [row, message] : removed_) text += ToHex(message) + "\n";
    return WriteWhole(recordFd_, text);
}

void LinuxIpHelper::RestoreRemovedRoutes() {
    if (RecordPath().empty()) return;  // no folder: the guard says so, and nothing was recorded
    const int fd = OpenRecord(recordPath_, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            log_->Write("The route record " + recordPath_ + " cannot be read: " + std::strerror(errno));
        }
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);  // its process still runs and puts them back itself
        return;
    }
    const std::string text = ReadWhole(fd);
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::vector<std::uint8_t> message = FromHex(line);
        // Only a unicast route of the main table is ever put back; anything else is dropped.
        std::vector<std::uint8_t> request = RouteRequest(message.data(), message.size(), RTM_NEWROUTE);
        if (request.empty()) {
            log_->Write("An unreadable line of the route record " + recordPath_ + " was dropped");
            continue;
        }
        const std::string route = DescribeRoute(message);
        // EEXIST: the route (or one in its place) is there again.
        const int error = requester_.Ask(request);
        if (error == 0) {
            log_->Write("Route put back that an earlier run left out: " + route);
        } else if (error == EEXIST) {
            log_->Write("Route that an earlier run left out is back already: " + route);
        } else {
            log_->Write("Route that an earlier run left out not put back (" + std::string(std::strerror(error)) +
                        "), kept for the next start: " + route);
            kept += line + "\n";
        }
    }
    if (kept.empty()) {
        unlink(recordPath_.c_str());
    } else {
        WriteWhole(fd, kept);
    }
    close(fd);
}

namespace {

int PrefixLength(std::uint32_t mask) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&mask);
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        for (int bit = 7; bit >= 0 && (bytes[i] >> bit & 1); --bit) ++length;
    }
    return length;
}

nl_addr* NetworkAddress(std::uint32_t address, int prefixLength) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(address >> (8 * i));
    nl_addr* result = nl_addr_build(AF_INET, bytes, sizeof bytes);
    if (result != nullptr) nl_addr_set_prefixlen(result, prefixLength);
    return result;
}

}  // namespace

bool LinuxIpHelper::ReadTable(std::vector<MIB_IPFORWARDROW>& rows, const MIB_IPFORWARDROW* wanted,
                              std::vector<std::uint8_t>* message) {
    // Plain dumps, parsed as they come: libnl's route cache slows down with the square of the
    // table's size, which a table of 100,000 routes makes plain.
    std::map<int, std::uint32_t> primary;
    const bool addresses = NetlinkDump(RTM_GETADDR, AF_INET, [&](const nlmsghdr* h, std::size_t length) {
        // The first primary address of an interface, in the kernel's order.
        const auto address = ParseInterfaceAddress(h, length);
        if (address && !address->secondary) primary.emplace(address->interfaceIndex, address->address);
    });
    if (!addresses) return false;
    return NetlinkDump(RTM_GETROUTE, AF_INET, [&](const nlmsghdr* h, std::size_t length) {
        const auto route = ParseMainRoute(h, length);
        if (!route) return;
        const auto routeRows = ToForwardRows({*route}, primary);
        if (wanted != nullptr && message != nullptr && message->empty() &&
            std::find(routeRows.begin(), routeRows.end(), *wanted) != routeRows.end()) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(h);
            message->assign(bytes, bytes + length);
        }
        rows.insert(rows.end(), routeRows.begin(), routeRows.end());
    });
}

std::uint32_t LinuxIpHelper::GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) {
    table.clear();
    if (!ReadTable(table)) {
        table.clear();
        return kErrorGenFailure;
    }
    if (order) SortForwardRows(table);
    return kErrorSuccess;
}

std::uint32_t LinuxIpHelper::GetIfEntry2(MIB_IF_ROW2& row) {
    if (row.InterfaceIndex == 0) return kErrorNotFound;
    // One request for this interface alone, so the counters are fresh and no table is read.
    if (request_.size() != NLMSG_SPACE(sizeof(ifinfomsg))) request_.assign(NLMSG_SPACE(sizeof(ifinfomsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(request_.data());
    header->nlmsg_type = RTM_GETLINK;
    header->nlmsg_flags = NLM_F_REQUEST;
    auto* link = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = static_cast<int>(row.InterfaceIndex);
    std::optional<LinkCounters> counters;
    const int error = requester_.Ask(request_, [&](const nlmsghdr* h, std::size_t length) {
        counters = ParseLinkCounters(h, length);
    });
    if (error == ENODEV) return kErrorNotFound;
    if (error != 0 || !counters || counters->index != static_cast<int>(row.InterfaceIndex)) return kErrorGenFailure;
    row.InOctets = counters->inOctets;
    row.OutOctets = counters->outOctets;
    return kErrorSuccess;
}

std::uint32_t LinuxIpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    std::vector<MIB_IPFORWARDROW> rows;
    std::vector<std::uint8_t> message;
    if (!ReadTable(rows, &row, &message)) return kErrorGenFailure;
    if (message.empty()) return kErrorNotFound;
    // The kernel's own description of the route: deleting by it and re-adding it brings
    // protocol, scope, priority, flags and a nexthop object back exactly.
    std::vector<std::uint8_t> request = RouteRequest(message.data(), message.size(), RTM_DELROUTE);
    if (request.empty()) return kErrorGenFailure;
    // Recorded first: a kill between the two steps must not lose the route. A route that
    // cannot be recorded stays in place; the upload goes on past it.
    removed_.emplace_back(row, std::move(message));
    if (!WriteRecord()) {
        const std::string reason = recordPath_.empty() ? "no private folder for it (" + recordProblem_ + ")"
                                                        : recordPath_ + " cannot be written";
        log_->Write("Route left in place, since the route record cannot be kept: " + reason + ": " +
                    DescribeRoute(removed_.back().second));
        removed_.pop_back();
        WriteRecord();
        return kErrorWriteFault;
    }
    if (requester_.Ask(request) != 0) {
        removed_.pop_back();
        WriteRecord();
        return kErrorGenFailure;
    }
    return kErrorSuccess;
}

std::uint32_t LinuxIpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    const auto saved = std::find_if(removed_.begin(), removed_.end(), [&](const auto& e) { return e.first == row; });
    if (saved != removed_.end()) {
        std::vector<std::uint8_t> request = RouteRequest(saved->second.data(), saved->second.size(), RTM_NEWROUTE);
        removed_.erase(saved);
        const int error = request.empty() ? EINVAL : requester_.Ask(request);
        WriteRecord();
        return error == 0 ? kErrorSuccess : kErrorGenFailure;
    }
    nl_sock* sock = Socket();
    if (sock == nullptr) return kErrorGenFailure;
    // A row that was never removed here: the route as the row describes it.
    rtnl_route* route = rtnl_route_alloc();
    if (route == nullptr) return kErrorGenFailure;
    rtnl_route_set_family(route, AF_INET);
    rtnl_route_set_table(route, RT_TABLE_MAIN);
    rtnl_route_set_type(route, RTN_UNICAST);
    rtnl_route_set_protocol(route, static_cast<std::uint8_t>(row.dwForwardProto != 0 ? row.dwForwardProto : RTPROT_STATIC));
    rtnl_route_set_priority(route, row.dwForwardMetric1);
    const bool direct = row.dwForwardType != kForwardTypeIndirect;
    rtnl_route_set_scope(route, direct ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE);
    nl_addr* destination = NetworkAddress(row.dwForwardDest, PrefixLength(row.dwForwardMask));
    rtnl_route_set_dst(route, destination);
    nl_addr_put(destination);
    rtnl_nexthop* hop = rtnl_route_nh_alloc();
    rtnl_route_nh_set_ifindex(hop, static_cast<int>(row.dwForwardIfIndex));
    if (!direct) {
        nl_addr* gateway = NetworkAddress(row.dwForwardNextHop, 32);
        rtnl_route_nh_set_gateway(hop, gateway);
        nl_addr_put(gateway);
    }
    rtnl_route_add_nexthop(route, hop);
    const int error = rtnl_route_add(sock, route, NLM_F_EXCL);
    rtnl_route_put(route);
    return error == 0 ? kErrorSuccess : kErrorGenFailure;
}

std::vector<IP_ADAPTER_INFO> ReadAdapters() {
    std::vector<std::pair<unsigned, IP_ADAPTER_INFO>> adapters;
    if (struct if_nameindex* names = if_nameindex(); names != nullptr) {
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) adapters.push_back({n->if_index, IP_ADAPTER_INFO{}});
        if_freenameindex(names);
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
            if (a->ifa_flags & IFF_LOOPBACK) continue;
            // An alias address carries its label ("eth0:1"); the interface is the part before.
            std::string name(a->ifa_name);
            name = name.substr(0, name.find(':'));
            const unsigned index = if_nametoindex(name.c_str());
            auto it = std::find_if(adapters.begin(), adapters.end(), [&](const auto& e) { return e.first == index; });
            if (it == adapters.end()) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            it->second.IpAddressList.emplace_back(text);
        }
    }
    // Loopback interfaces go, whether or not they hold an address.
    std::vector<IP_ADAPTER_INFO> result;
    std::stable_sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, adapter] : adapters) {
        bool loopback = false;
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if ((a->ifa_flags & IFF_LOOPBACK) && if_nametoindex(a->ifa_name) == index) loopback = true;
        }
        if (loopback) continue;
        if (adapter.IpAddressList.empty()) adapter.IpAddressList.emplace_back("0.0.0.0");
        result.push_back(std::move(adapter));
    }
    if (list != nullptr) freeifaddrs(list);
    return result;
}

std::uint32_t LinuxIpHelper::GetAdaptersInfo(IP_ADAPTER_INFO* adapters, std::uint32_t& count) {
    return AnswerAdapters(ReadAdapters(), adapters, count);
}

}  // namespace tessarin::linux_platform
