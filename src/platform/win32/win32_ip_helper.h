#pragma once
// The IP helper on IPHLPAPI: the forward table, the interface counters, the removal and
// re-creation of a route, and the adapters. The system's buffer protocols (ask for the size,
// fetch, ask again when the table grew in between) live here; the core gets the rows.
#include "platform/ip_helper.h"

namespace tessarin::win32 {

class Win32IpHelper : public IpHelper {
public:
    std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) override;
    std::uint32_t GetIfEntry2(MIB_IF_ROW2& row) override;
    std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& adapters) override;
};

// The table call's buffer protocol over any implementation of the system call (the real one,
// or a test's): `call(buffer, size, order)` as GetIpForwardTable answers it.
using ForwardTableCall = unsigned long (*)(void* buffer, unsigned long* size, int order, void* context);
std::uint32_t FetchForwardTable(ForwardTableCall call, void* context, bool order,
                                std::vector<MIB_IPFORWARDROW>& table);

// The adapter call's buffer protocol likewise: `call(buffer, size)` as GetAdaptersInfo answers
// it; the records in the buffer are walked only when the fetch succeeded.
using AdaptersCall = unsigned long (*)(void* buffer, unsigned long* size, void* context);
std::uint32_t FetchAdapters(AdaptersCall call, void* context, std::vector<IP_ADAPTER_INFO>& adapters);

}  // namespace tessarin::win32
