#include "platform/win32/win32_ip_helper.h"

// winsock2.h before windows.h, as iphlpapi.h needs; netioapi.h (GetIfEntry2) after it, with
// ws2ipdef.h for its 64-bit row.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/win_types.h"

namespace tessarin::win32 {

namespace {

// The table may grow between the size query and the fetch; a few tries are plenty.
constexpr int kTableTries = 4;

static_assert(sizeof(::MIB_IPFORWARDROW) == sizeof(tessarin::MIB_IPFORWARDROW));

tessarin::MIB_IPFORWARDROW FromNative(const ::MIB_IPFORWARDROW& n) {
    tessarin::MIB_IPFORWARDROW row;
    row.dwForwardDest = n.dwForwardDest;
    row.dwForwardMask = n.dwForwardMask;
    row.dwForwardPolicy = n.dwForwardPolicy;
    row.dwForwardNextHop = n.dwForwardNextHop;
    row.dwForwardIfIndex = n.dwForwardIfIndex;
    row.dwForwardType = n.dwForwardType;
    row.dwForwardProto = n.dwForwardProto;
    row.dwForwardAge = n.dwForwardAge;
    row.dwForwardNextHopAS = n.dwForwardNextHopAS;
    row.dwForwardMetric1 = n.dwForwardMetric1;
    row.dwForwardMetric2 = n.dwForwardMetric2;
    row.dwForwardMetric3 = n.dwForwardMetric3;
    row.dwForwardMetric4 = n.dwForwardMetric4;
    row.dwForwardMetric5 = n.dwForwardMetric5;
    return row;
}

::MIB_IPFORWARDROW ToNative(const tessarin::MIB_IPFORWARDROW& row) {
    ::MIB_IPFORWARDROW n {};
    n.dwForwardDest = row.dwForwardDest;
    n.dwForwardMask = row.dwForwardMask;
    n.dwForwardPolicy = row.dwForwardPolicy;
    n.dwForwardNextHop = row.dwForwardNextHop;
    n.dwForwardIfIndex = row.dwForwardIfIndex;
    n.dwForwardType = row.dwForwardType;
    n.dwForwardProto = row.dwForwardProto;
    n.dwForwardAge = row.dwForwardAge;
    n.dwForwardNextHopAS = row.dwForwardNextHopAS;
    n.dwForwardMetric1 = row.dwForwardMetric1;
    n.dwForwardMetric2 = row.dwForwardMetric2;
    n.dwForwardMetric3 = row.dwForwardMetric3;
    n.dwForwardMetric4 = row.dwForwardMetric4;
    n.dwForwardMetric5 = row.dwForwardMetric5;
    return n;
}

unsigned long SystemForwardTable(void* buffer, unsigned long* size, int order, void*) {
    return ::GetIpForwardTable(static_cast<PMIB_IPFORWARDTABLE>(buffer), size, order);
}

unsigned long SystemAdapters(void* buffer, unsigned long* size, void*) {
    ULONG room = *size;
    const DWORD result = ::GetAdaptersInfo(static_cast<PIP_ADAPTER_INFO>(buffer), &room);
    *size = room;
    return result;
}

}  // namespace

std::uint32_t FetchForwardTable(ForwardTableCall call, void* context, bool order,
                                std::vector<MIB_IPFORWARDROW>& table) {
    table.clear();
    unsigned long size = 0;
    unsigned long result = call(nullptr, &size, order, context);
    // The size query gives up with ERROR_BUFFER_OVERFLOW when the size does not fit its cell.
    if (result == ERROR_BUFFER_OVERFLOW) return kErrorBufferOverflow;
    if (result == NO_ERROR) return kErrorSuccess;  // nothing to fetch
    if (result != ERROR_INSUFFICIENT_BUFFER) return result;
    for (int attempt = 0; attempt < kTableTries; ++attempt) {
        // Whole rows past the header, and never smaller than the header itself.
        const unsigned long room = std::max<unsigned long>(size, sizeof(MIB_IPFORWARDTABLE));
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[room]());
        size = room;
        result = call(buffer.get(), &size, order, context);
        if (result == ERROR_INSUFFICIENT_BUFFER) continue;  // grown meanwhile: `size` says how far
        if (result != NO_ERROR) return result;
        MIB_IPFORWARDTABLE header {};
        std::memcpy(&header, buffer.get(), sizeof header);
        const std::size_t offset = offsetof(MIB_IPFORWARDTABLE, table);
        const std::size_t fits = (room - offset) / sizeof(::MIB_IPFORWARDROW);
        const std::size_t rows = std::min<std::size_t>(header.dwNumEntries, fits);
        table.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            ::MIB_IPFORWARDROW native;
            std::memcpy(&native, buffer.get() + offset + i * sizeof native, sizeof native);
            table.push_back(FromNative(native));
        }
        return kErrorSuccess;
    }
    return result;
}

std::uint32_t Win32IpHelper::GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) {
    return FetchForwardTable(SystemForwardTable, nullptr, order, table);
}

std::uint32_t Win32IpHelper::GetIfEntry2(tessarin::MIB_IF_ROW2& row) {
    // GetIfEntry's counters are 32 bits wide and wrap within seconds on a fast line; the row
    // of Vista's call has 64-bit ones. With no LUID set, the call finds the row by index.
    ::MIB_IF_ROW2 native {};
    native.InterfaceIndex = row.InterfaceIndex;
    const DWORD result = ::GetIfEntry2(&native);
    // An index that names no interface answers ERROR_FILE_NOT_FOUND.
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_NOT_FOUND) return kErrorNotFound;
    if (result != NO_ERROR) return result;
    row.InOctets = native.InOctets;
    row.OutOctets = native.OutOctets;
    // The alias in the ANSI code page, the core's bytes; unconvertible characters become '?'.
    char alias[sizeof native.Alias] = {};
    const int length = WideCharToMultiByte(CP_ACP, 0, native.Alias, -1, alias, sizeof alias, nullptr, nullptr);
    row.Alias = length > 1 ? std::string(alias, static_cast<std::size_t>(length - 1)) : std::string();
    return kErrorSuccess;
}

std::uint32_t Win32IpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    ::MIB_IPFORWARDROW native = ToNative(row);
    return ::DeleteIpForwardEntry(&native);
}

std::uint32_t Win32IpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    ::MIB_IPFORWARDROW native = ToNative(row);
    return ::CreateIpForwardEntry(&native);
}

std::uint32_t FetchAdapters(AdaptersCall call, void* context, std::vector<tessarin::IP_ADAPTER_INFO>& adapters) {
    adapters.clear();
    unsigned long size = 0;
    unsigned long result = call(nullptr, &size, context);
    std::unique_ptr<unsigned char[]> buffer;
    // ERROR_BUFFER_OVERFLOW with the size needed; again when the list grew in between.
    for (int attempt = 0; attempt < kTableTries && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.reset(new unsigned char[size]());
        result = call(buffer.get(), &size, context);
    }
    if (result == ERROR_NO_DATA) return kErrorNoData;
    if (result != NO_ERROR) return result;
    if (buffer == nullptr) return kErrorNoData;  // an empty list asked for no room
    for (auto* a = reinterpret_cast<const ::IP_ADAPTER_INFO*>(buffer.get()); a != nullptr; a = a->Next) {
        tessarin::IP_ADAPTER_INFO adapter;
        for (const IP_ADDR_STRING* address = &a->IpAddressList; address != nullptr; address = address->Next) {
            adapter.IpAddressList.emplace_back(address->IpAddress.String);
        }
        adapters.push_back(std::move(adapter));
    }
    return kErrorSuccess;
}

std::uint32_t Win32IpHelper::GetAdaptersInfo(std::vector<tessarin::IP_ADAPTER_INFO>& adapters) {
    return FetchAdapters(SystemAdapters, nullptr, adapters);
}

}  // namespace tessarin::win32
