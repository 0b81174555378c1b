#include "platform/ip_helper.h"

#include <algorithm>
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
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(HostOrder(a.dwForwardDest), a.dwForwardProto, a.dwForwardPolicy,
                               HostOrder(a.dwForwardNextHop)) <
               std::make_tuple(HostOrder(b.dwForwardDest), b.dwForwardProto, b.dwForwardPolicy,
                               HostOrder(b.dwForwardNextHop));
    });
}

std::uint32_t AnswerAdapters(const std::vector<IP_ADAPTER_INFO>& found, IP_ADAPTER_INFO* adapters,
                             std::uint32_t& count) {
    if (found.empty()) return kErrorNoData;
    if (adapters == nullptr || count < found.size()) {
        count = static_cast<std::uint32_t>(found.size());
        return kErrorBufferOverflow;
    }
    std::copy(found.begin(), found.end(), adapters);
    count = static_cast<std::uint32_t>(found.size());
    return kErrorSuccess;
}

std::vector<MIB_IPFORWARDROW> FetchSortedForwardTable(IpHelper& ipHelper) {
    std::vector<MIB_IPFORWARDROW> rows;
    if (ipHelper.GetIpForwardTable(rows, true) != kErrorSuccess) rows.clear();
    return rows;
}

}  // namespace tessarin
