#include "platform/ip_helper.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/win_types.h"

namespace tessarin {

namespace {

std::uint32_t HostOrder(std::uint32_t networkOrder) {
    return (networkOrder & 0xFFu) << 24 | (networkOrder & 0xFF00u) << 8 |
           (networkOrder & 0xFF0000u) >> 8 | networkOrder >> 24;
}

}  // namespace

std::size_t ForwardTableSize(std::size_t rows) {
    return sizeof(std::uint32_t) + rows * sizeof(MIB_IPFORWARDROW);
}

std::uint32_t ForwardTableEntries(const std::uint8_t* buffer) {
    std::uint32_t entries = 0;
    std::memcpy(&entries, buffer, sizeof entries);
    return entries;
}

MIB_IPFORWARDROW ForwardTableRow(const std::uint8_t* buffer, std::size_t index) {
    MIB_IPFORWARDROW row;
    std::memcpy(&row, buffer + ForwardTableSize(index), sizeof row);
    return row;
}

void WriteForwardTable(std::uint8_t* buffer, const std::vector<MIB_IPFORWARDROW>& rows) {
    const auto entries = static_cast<std::uint32_t>(rows.size());
    std::memcpy(buffer, &entries, sizeof entries);
    if (!rows.empty()) std::memcpy(buffer + sizeof entries, rows.data(), rows.size() * sizeof rows[0]);
}

void SortForwardRows(std::vector<MIB_IPFORWARDROW>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(HostOrder(a.dwForwardDest), a.dwForwardProto, a.dwForwardPolicy,
                               HostOrder(a.dwForwardNextHop)) <
               std::make_tuple(HostOrder(b.dwForwardDest), b.dwForwardProto, b.dwForwardPolicy,
                               HostOrder(b.dwForwardNextHop));
    });
}

std::uint32_t AnswerForwardTable(std::vector<MIB_IPFORWARDROW> rows, std::uint8_t* buffer,
                                 std::uint32_t& size, bool order) {
    const std::size_t needed = ForwardTableSize(rows.size());
    if (buffer == nullptr || size < needed) {
        size = static_cast<std::uint32_t>(needed);
        return kErrorInsufficientBuffer;
    }
    if (order) SortForwardRows(rows);
    WriteForwardTable(buffer, rows);
    return kErrorSuccess;
}

std::vector<MIB_IPFORWARDROW> FetchSortedForwardTable(IpHelper& ipHelper) {
    std::uint32_t size = 0;
    if (ipHelper.GetIpForwardTable(nullptr, size, true) == kErrorBufferOverflow) return {};
    std::vector<std::uint8_t> buffer(size);
    if (buffer.size() < ForwardTableSize(0)) return {};
    if (ipHelper.GetIpForwardTable(buffer.data(), size, true) != kErrorSuccess) return {};
    // Only the rows the table says it holds, and only those the buffer holds.
    const std::uint32_t entries = ForwardTableEntries(buffer.data());
    if (ForwardTableSize(entries) > buffer.size()) return {};
    std::vector<MIB_IPFORWARDROW> rows;
    rows.reserve(entries);
    for (std::uint32_t i = 0; i < entries; ++i) rows.push_back(ForwardTableRow(buffer.data(), i));
    return rows;
}

}  // namespace tessarin
