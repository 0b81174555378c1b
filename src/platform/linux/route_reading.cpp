#include "platform/linux/route_reading.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "platform/linux/route_messages.h"

namespace tessarin::linux_platform {

namespace {

// The body of a message that may be a unicast IPv4 route: what a question looks at before it
// reads the message whole (ReadMainRoute decides the rest).
const rtmsg* UnicastRoute(const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return nullptr;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
    return route->rtm_family == AF_INET && route->rtm_type == RTN_UNICAST ? route : nullptr;
}

// The route's destination as its rows have it (the first RTA_DST, as the attribute table
// takes it; 0 when there is none), found without reading the other attributes.
std::uint32_t Destination(const nlmsghdr* h, const rtmsg* route) {
    int length = static_cast<int>(RTM_PAYLOAD(h));
    for (const rtattr* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_DST) return AttributeU32(a);
    }
    return 0;
}

// The network-order mask of each prefix length a route message can carry (PrefixMask), looked
// up once per message by the scans.
struct MaskTable {
    MaskTable() {
        for (int length = 0; length < 256; ++length) masks[length] = PrefixMask(length);
    }
    std::uint32_t masks[256];
};
const MaskTable kMasks;

// Whether a row of the route is direct, and so takes an interface's primary address.
bool HasDirectHop(const nlmsghdr* h) {
    MainRouteMessage route;
    if (!ReadMainRoute(h, h->nlmsg_len, route)) return false;
    if (route.multipath == nullptr) return route.single.gateway == 0;
    bool direct = false;
    ForEachNextHop(route, [&](const KernelRoute::NextHop& hop) { direct = direct || hop.gateway == 0; });
    return direct;
}

// What a row with no direct next hop takes: no interface's address.
const PrimaryAddresses kNoAddresses;

}  // namespace

const PrimaryAddresses* PrimaryAddressWatch::Current() {
    // Without the notifications they are read every time. A change after this look is queued
    // and reads them anew next time.
    const bool listening = notices_.Open();
    if (!listening || !notices_.ReadNotifications([this](const nlmsghdr* h, std::size_t) {
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) valid_ = false;
        })) {
        valid_ = false;
    }
    if (!valid_) {
        primary_.clear();
        const int error = dumps_.Dump(RTM_GETADDR, AF_INET, [this](const nlmsghdr* h, std::size_t length) {
            // The first primary address of an interface, in the kernel's order.
            const auto address = ParseInterfaceAddress(h, length);
            if (address && !address->secondary) primary_.emplace(address->interfaceIndex, address->address);
        });
        if (error != 0) return nullptr;
        valid_ = listening;
    }
    return &primary_;
}

RouteReading::RouteReading(MessageBuffer messages, PrimaryAddresses primary)
    : messages_(std::move(messages)), state_(Addresses::Known), primary_(std::move(primary)) {
    NoteDatagram(0);
}

MessageBuffer& RouteReading::Refill() {
    messages_.Clear();
    defaults_.clear();
    state_ = Addresses::Unknown;
    return messages_;
}

void RouteReading::NoteDatagram(std::size_t first) {
    messages_.ForEach(
        [&](const nlmsghdr* h, std::size_t at) {
            const rtmsg* route = UnicastRoute(h);
            if (route != nullptr && route->rtm_dst_len == 0) defaults_.push_back(at);
            return true;
        },
        first);
}

const PrimaryAddresses* RouteReading::Primary() const {
    if (state_ == Addresses::Unknown) {
        const PrimaryAddresses* current = watch_ != nullptr ? watch_->Current() : nullptr;
        state_ = current != nullptr ? Addresses::Known : Addresses::Unreadable;
        if (current != nullptr) primary_ = *current;
    }
    return state_ == Addresses::Known ? &primary_ : nullptr;
}

bool RouteReading::AppendRows(const nlmsghdr* message, std::vector<MIB_IPFORWARDROW>& rows) const {
    const PrimaryAddresses* primary = HasDirectHop(message) ? Primary() : &kNoAddresses;
    if (primary == nullptr) return false;
    AppendForwardRows(message, message->nlmsg_len, *primary, rows);
    return true;
}

std::vector<MIB_IPFORWARDROW> RouteReading::RowsTo(std::uint32_t destination, std::uint32_t mask) const {
    std::vector<MIB_IPFORWARDROW> rows;
    bool whole = true;
    const auto pick = [&](const nlmsghdr* h, std::size_t) {
        const rtmsg* route = UnicastRoute(h);
        if (route != nullptr && kMasks.masks[route->rtm_dst_len] == mask && Destination(h, route) == destination) {
            whole = AppendRows(h, rows);
        }
        return whole;
    };
    if (mask == 0) {
        for (const std::size_t at : defaults_) {
            if (!pick(reinterpret_cast<const nlmsghdr*>(messages_.Data() + at), at)) break;
        }
    } else {
        messages_.ForEach(pick);
    }
    if (!whole) return {};
    SortForwardRows(rows);
    return rows;
}

std::vector<MIB_IPFORWARDROW> RouteReading::RowsHolding(std::uint32_t address) const {
    std::vector<MIB_IPFORWARDROW> rows;
    bool whole = true;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t) {
        const rtmsg* route = UnicastRoute(h);
        if (route == nullptr) return true;
        // A default route holds every address: its destination need not be looked for.
        const std::uint32_t mask = kMasks.masks[route->rtm_dst_len];
        if (mask == 0 || ((Destination(h, route) ^ address) & mask) == 0) whole = AppendRows(h, rows);
        return whole;
    });
    if (!whole) return {};
    SortForwardRows(rows);
    return rows;
}

bool RouteReading::AppendAllRows(std::vector<MIB_IPFORWARDROW>& rows) const {
    const PrimaryAddresses* primary = Primary();
    if (primary == nullptr) return false;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t) {
        AppendForwardRows(h, h->nlmsg_len, *primary, rows);
        return true;
    });
    return true;
}

RouteMessage RouteReading::MessageOf(const MIB_IPFORWARDROW& row) const {
    // Only a direct row's next hop is an interface's address.
    const PrimaryAddresses* primary = row.dwForwardType == kForwardTypeIndirect ? &kNoAddresses : Primary();
    if (primary == nullptr) return {};
    RouteMessage found;
    messages_.ForEach([&](const nlmsghdr* h, std::size_t at) {
        const rtmsg* route = UnicastRoute(h);
        if (route == nullptr || kMasks.masks[route->rtm_dst_len] != row.dwForwardMask ||
            Destination(h, route) != row.dwForwardDest || !RouteHasRow(h, h->nlmsg_len, *primary, row)) {
            return true;
        }
        found.assign(messages_.Data() + at, messages_.Data() + at + h->nlmsg_len);
        return false;
    });
    return found;
}

}  // namespace tessarin::linux_platform
