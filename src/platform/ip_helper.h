#pragma once
// The IP helper: the IPv4 routing table and the interface counters, in the row layouts the
// system is written against.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

inline constexpr std::uint32_t kErrorNotFound = 1168;

// One route; addresses in network order (first dotted number in the lowest byte).
struct MIB_IPFORWARDROW {
    std::uint32_t dwForwardDest = 0;
    std::uint32_t dwForwardMask = 0;
    std::uint32_t dwForwardPolicy = 0;
    std::uint32_t dwForwardNextHop = 0;
    std::uint32_t dwForwardIfIndex = 0;
    std::uint32_t dwForwardType = 0;  // 3 direct, 4 through a gateway
    std::uint32_t dwForwardProto = 0;
    std::uint32_t dwForwardAge = 0;
    std::uint32_t dwForwardNextHopAS = 0;
    std::uint32_t dwForwardMetric1 = 0;
    std::uint32_t dwForwardMetric2 = 0;
    std::uint32_t dwForwardMetric3 = 0;
    std::uint32_t dwForwardMetric4 = 0;
    std::uint32_t dwForwardMetric5 = 0;
    friend bool operator==(const MIB_IPFORWARDROW&, const MIB_IPFORWARDROW&) = default;
};
static_assert(sizeof(MIB_IPFORWARDROW) == 56);

inline constexpr std::uint32_t kForwardTypeDirect = 3;
inline constexpr std::uint32_t kForwardTypeIndirect = 4;

// A MIB_IPFORWARDTABLE in a buffer: the 32-bit row count, then the rows.
std::size_t ForwardTableSize(std::size_t rows);
std::uint32_t ForwardTableEntries(const std::uint8_t* buffer);
MIB_IPFORWARDROW ForwardTableRow(const std::uint8_t* buffer, std::size_t index);
void WriteForwardTable(std::uint8_t* buffer, const std::vector<MIB_IPFORWARDROW>& rows);
// The order of a table asked for sorted: destination, protocol, policy, next hop, each
// address compared as a number in network order.
void SortForwardRows(std::vector<MIB_IPFORWARDROW>& rows);
// GetIpForwardTable's answer for a table of `rows` into `buffer` of `size` bytes: 122 with the
// size needed when the buffer is missing or too small, else 0 with the table written.
std::uint32_t AnswerForwardTable(std::vector<MIB_IPFORWARDROW> rows, std::uint8_t* buffer,
                                 std::uint32_t& size, bool order);

// One adapter of the adapter list: its IPv4 addresses as dotted texts, in the system's order.
struct IP_ADAPTER_INFO {
    std::vector<std::string> IpAddressList;
};

inline constexpr std::uint32_t kErrorNoData = 232;

class IpHelper;
// The sorted forward table as the system reads it: a size query, then the table into a buffer
// of that size. Nothing when the size query answers kErrorBufferOverflow or the second call
// fails.
std::vector<MIB_IPFORWARDROW> FetchSortedForwardTable(IpHelper& ipHelper);

struct MIB_IFROW {
    std::uint32_t dwIndex = 0;
    std::uint32_t dwInOctets = 0;
    std::uint32_t dwOutOctets = 0;
};

class IpHelper {
public:
    virtual ~IpHelper() = default;

    // The IPv4 forward table into `buffer` (a MIB_IPFORWARDTABLE), sorted when `order` is set.
    virtual std::uint32_t GetIpForwardTable(std::uint8_t* buffer, std::uint32_t& size,
                                            bool order) = 0;
    // Fills the counters of the interface row.dwIndex; kErrorNotFound when it does not exist.
    virtual std::uint32_t GetIfEntry(MIB_IFROW& row) = 0;
    // Removes the route the row describes, and puts such a route back. A route put back
    // after its removal is the one removed, exactly.
    virtual std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    virtual std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    // The adapters, in the system's order, into `adapters` with room for `count` records:
    // kErrorBufferOverflow with the count needed when there is no room (or no buffer),
    // kErrorNoData when the machine has none, else 0.
    virtual std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* adapters, std::uint32_t& count) = 0;
};

}  // namespace tessarin
