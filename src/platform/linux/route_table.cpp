#include "platform/linux/route_table.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tessarin::linux_platform {

const PrimaryAddresses* PrimaryAddressWatch::Current() {
    // Heard before the dump: a change during it is queued afterwards and reads them anew next
    // time. Without the notifications they are read every time.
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

bool RouteTable::Read(std::vector<MIB_IPFORWARDROW>& rows) {
    rows.clear();
    messages_.clear();
    const PrimaryAddresses* primary = addresses_.Current();
    if (primary == nullptr) return false;
    primary_ = *primary;
    // About as large as last time: one allocation instead of a vector grown row by row.
    rows.reserve(lastRows_);
    const int error = dumps_.Dump(RTM_GETROUTE, AF_INET, [&](const nlmsghdr* h, std::size_t length) {
        if (!AppendForwardRows(h, length, primary_, rows)) return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(h);
        messages_.insert(messages_.end(), bytes, bytes + length);
        messages_.resize(NLMSG_ALIGN(messages_.size()));
    });
    if (error != 0) {
        rows.clear();
        messages_.clear();
        return false;
    }
    lastRows_ = rows.size();
    return true;
}

RouteMessage RouteTable::MessageOf(const MIB_IPFORWARDROW& row) const {
    std::size_t at = 0;
    while (at + NLMSG_HDRLEN <= messages_.size()) {
        const auto* h = reinterpret_cast<const nlmsghdr*>(messages_.data() + at);
        if (RouteHasRow(h, h->nlmsg_len, primary_, row)) {
            return RouteMessage(messages_.begin() + static_cast<std::ptrdiff_t>(at),
                                messages_.begin() + static_cast<std::ptrdiff_t>(at + h->nlmsg_len));
        }
        at += NLMSG_ALIGN(h->nlmsg_len);
    }
    return {};
}

}  // namespace tessarin::linux_platform
