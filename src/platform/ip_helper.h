#pragma once
// The IP helper: the IPv4 routing table and the interface counters, in the row layouts the
// system is written against.
#include <cstdint>
#include <memory>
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

// The order of a table asked for sorted: destination, protocol, policy, next hop, each
// address compared as a number in network order; rows equal in all four keep their order.
void SortForwardRows(std::vector<MIB_IPFORWARDROW>& rows);

// One adapter of the adapter list: its IPv4 addresses as dotted texts, in the system's order.
struct IP_ADAPTER_INFO {
    std::vector<std::string> IpAddressList;
};

inline constexpr std::uint32_t kErrorNoData = 232;

// One reading of the sorted forward table, as an announcement hands it to the address walk and
// to the upload's route step: it answers their questions with rows of that one reading, each
// answer in the sorted table's order. A platform that can make the rows asked for alone (Linux
// keeps the kernel's messages of the reading) gives a source of its own; otherwise the reading
// is the whole sorted table. Copies share the reading; it lives as long as the last of them.
class ForwardTable {
public:
    class Source {
    public:
        virtual ~Source() = default;
        // The rows to exactly `destination` and `mask`, in the sorted table's order.
        virtual std::vector<MIB_IPFORWARDROW> RowsTo(std::uint32_t destination, std::uint32_t mask) const = 0;
        // The rows whose network (destination and mask) holds `address`, default routes
        // included, in the sorted table's order.
        virtual std::vector<MIB_IPFORWARDROW> RowsHolding(std::uint32_t address) const = 0;
    };

    // A table that could not be read: no rows.
    ForwardTable() = default;
    // The whole table, sorted (SortForwardRows).
    ForwardTable(std::vector<MIB_IPFORWARDROW> sortedRows);
    explicit ForwardTable(std::shared_ptr<const Source> source) : source_(std::move(source)) {}

    std::vector<MIB_IPFORWARDROW> RowsTo(std::uint32_t destination, std::uint32_t mask) const {
        return source_ ? source_->RowsTo(destination, mask) : std::vector<MIB_IPFORWARDROW>();
    }
    std::vector<MIB_IPFORWARDROW> RowsHolding(std::uint32_t address) const {
        return source_ ? source_->RowsHolding(address) : std::vector<MIB_IPFORWARDROW>();
    }

private:
    std::shared_ptr<const Source> source_;
};


// One interface's byte counters, 64 bits wide as the system keeps them, so a reading does
// not wrap between two ticks however fast the line is.
struct MIB_IF_ROW2 {
    std::uint32_t InterfaceIndex = 0;
    std::uint64_t InOctets = 0;   // bytes received
    std::uint64_t OutOctets = 0;  // bytes sent
    // The interface's name ("ppp0"; on Windows its alias, "Ethernet"), in the core's bytes;
    // empty where the system gives none.
    std::string Alias;
};

class IpHelper {
public:
    virtual ~IpHelper() = default;

    // The IPv4 forward table, read once, sorted when `order` is set: 0 with the rows in
    // `table`, or the OS's error code with `table` empty (kErrorBufferOverflow where the
    // system's size query gives up). The OS's buffer protocol stays in its own file.
    virtual std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) = 0;
    // The sorted forward table as the system reads it, once: by default the whole table from
    // GetIpForwardTable; no rows when it cannot be read.
    virtual ForwardTable ReadSortedForwardTable();
    // Fills the counters of the interface row.InterfaceIndex; kErrorNotFound when it does not
    // exist.
    virtual std::uint32_t GetIfEntry2(MIB_IF_ROW2& row) = 0;
    // Removes the route the row describes, and puts such a route back. A route put back
    // after its removal is the one removed, exactly.
    virtual std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    virtual std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    // The adapters, in the system's order: 0 with the list in `adapters`, kErrorNoData when
    // the machine has none, or the OS's error code, with `adapters` empty then. The OS's buffer
    // protocol stays in its own file, as for the forward table.
    virtual std::uint32_t GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& adapters) = 0;
};

}  // namespace tessarin
