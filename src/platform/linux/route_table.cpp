#include "platform/linux/route_table.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tessarin::linux_platform {

std::shared_ptr<const RouteReading> RouteTable::Read() {
    // A reading someone still holds stays as it is; the new one gets a buffer of its own, about
    // as large.
    if (last_.use_count() > 1) {
        auto fresh = std::make_shared<RouteReading>(addresses_);
        fresh->Refill().Reserve(last_->Size());
        last_ = std::move(fresh);
    }
    RouteReading& reading = *last_;
    if (dumps_.DumpKept(RTM_GETROUTE, AF_INET, reading.Refill(), [&](std::size_t first) { reading.NoteDatagram(first); }) != 0) {
        last_->Refill();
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
    if (!reading->AppendAllRows(rows)) {
        rows.clear();
        return false;
    }
    lastRows_ = rows.size();
    return true;
}

RouteMessage RouteTable::MessageOf(const MIB_IPFORWARDROW& row) const {
    return last_->MessageOf(row);
}

}  // namespace tessarin::linux_platform
