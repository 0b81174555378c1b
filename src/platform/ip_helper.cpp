#include "platform/ip_helper.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <tuple>

#include "platform/win_types.h"

namespace tessarin {

namespace {

std::uint32_t HostOrder(std::uint32_t networkOrder) {
    return (networkOrder & 0xFFu) << 24 | (networkOrder & 0xFF00u) << 8 |
           (networkOrder & 0xFF0000u) >> 8 | networkOrder >> 24;
}

}  // namespace

void SortForwardRows(std::vector<MIB_IPFORWARDROW>& rows) {
    const auto before = [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
        return std::make_tuple(HostOrder(a.dwForwardDest), a.dwForwardProto, a.dwForwardPolicy,
                               HostOrder(a.dwForwardNextHop)) <
               std::make_tuple(HostOrder(b.dwForwardDest), b.dwForwardProto, b.dwForwardPolicy,
                               HostOrder(b.dwForwardNextHop));
    };
    // Tables mostly come in destination order already (Linux dumps its table so): then only the
    // rows of one destination need sorting among themselves, which gives what a stable sort of
    // the whole gives, in one pass.
    const auto destinationsDown = std::adjacent_find(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return HostOrder(b.dwForwardDest) < HostOrder(a.dwForwardDest);
    });
    if (destinationsDown != rows.end()) {
        std::stable_sort(rows.begin(), rows.end(), before);
        return;
    }
    for (auto run = rows.begin(); run != rows.end();) {
        const auto end = std::find_if(run + 1, rows.end(),
                                      [&](const auto& row) { return row.dwForwardDest != run->dwForwardDest; });
        if (end - run > 1) std::stable_sort(run, end, before);
        run = end;
    }
}

namespace {

// A reading that is the whole sorted table: each answer picks its rows out of it, in order.
class SortedRows : public ForwardTable::Source {
public:
    explicit SortedRows(std::vector<MIB_IPFORWARDROW> rows) : rows_(std::move(rows)) {}
    std::vector<MIB_IPFORWARDROW> RowsTo(std::uint32_t destination, std::uint32_t mask) const override {
        return Pick([&](const MIB_IPFORWARDROW& row) {
            return row.dwForwardDest == destination && row.dwForwardMask == mask;
        });
    }
    std::vector<MIB_IPFORWARDROW> RowsHolding(std::uint32_t address) const override {
        return Pick([&](const MIB_IPFORWARDROW& row) {
            return ((row.dwForwardDest ^ address) & row.dwForwardMask) == 0;
        });
    }

private:
    template <typename Predicate>
    std::vector<MIB_IPFORWARDROW> Pick(Predicate wanted) const {
        std::vector<MIB_IPFORWARDROW> picked;
        std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(picked), wanted);
        return picked;
    }
    std::vector<MIB_IPFORWARDROW> rows_;
};

}  // namespace

ForwardTable::ForwardTable(std::vector<MIB_IPFORWARDROW> sortedRows)
    : source_(std::make_shared<SortedRows>(std::move(sortedRows))) {}

ForwardTable IpHelper::ReadSortedForwardTable() {
    std::vector<MIB_IPFORWARDROW> rows;
    if (GetIpForwardTable(rows, true) != kErrorSuccess) return {};
    return ForwardTable(std::move(rows));
}

}  // namespace tessarin
