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

std::shared_ptr<const RouteReading> RouteTable::Read() {
    // A reading someone still holds stays as it is; the next one gets a buffer of its own, about
    // as large.
    if (last_.use_count() > 1) {
        auto fresh = std::make_shared<RouteReading>();
        fresh->Messages().Reserve(last_->Size());
        last_ = std::move(fresh);
    }
    RouteReading& reading = *last_;
    reading.Messages().Clear();
    const PrimaryAddresses* primary = addresses_.Current();
    if (primary == nullptr) return nullptr;
    reading.Primary() = *primary;
    if (dumps_.DumpKept(RTM_GETROUTE, AF_INET, reading.Messages()) != 0) {
        reading.Messages().Clear();
        return nullptr;
    }
    return last_;
}

bool RouteTable::Read(std::vector<MIB_IPFORWARDROW>& rows) {
    rows.clear();
    const auto reading = Read();
    if (reading == nullptr) return false;
    // About as many as last time: one allocation instead of a vector grown row by row.
    rows.reserve(lastRows_);
    reading->AppendAllRows(rows);
    lastRows_ = rows.size();
    return true;
}

RouteMessage RouteTable::MessageOf(const MIB_IPFORWARDROW& row) const {
    return last_->MessageOf(row);
}

}  // namespace tessarin::linux_platform
