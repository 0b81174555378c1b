#include "platform/sim/sim_network.h"

namespace tessarin::sim {

bool SimInternet::InternetGetConnectedState(std::uint32_t& flags, std::uint32_t /*reserved*/) {
    ++stateQueries;
    flags = 0;
    return connected;
}

std::uint32_t SimInternet::InternetDial(WindowHandle parent, const char* entry,
                                        std::uint32_t flags, std::uint32_t& connection,
                                        std::uint32_t /*reserved*/) {
    dials.push_back(Dial{parent, entry != nullptr ? std::optional<std::string>(entry) : std::nullopt,
                         flags});
    if (onDial) onDial();
    if (dialResult == 0) {
        connection = 0x4711;
        if (connectOnSuccessfulDial) connected = true;
    }
    return dialResult;
}

MIB_IPFORWARDROW SimIpHelper::DefaultRoute(std::uint32_t nextHop, std::uint32_t ifIndex,
                                           std::uint32_t proto) {
    MIB_IPFORWARDROW row;
    row.dwForwardNextHop = nextHop;
    row.dwForwardIfIndex = ifIndex;
    row.dwForwardType = kForwardTypeIndirect;
    row.dwForwardProto = proto;
    return row;
}

std::uint32_t SimIpHelper::GetIpForwardTable(std::uint8_t* buffer, std::uint32_t& size,
                                             bool order) {
    ++tableCalls;
    if (buffer == nullptr && sizeQueryAnswer) {
        size = static_cast<std::uint32_t>(ForwardTableSize(routes.size()));
        return *sizeQueryAnswer;
    }
    if (buffer != nullptr && tableCallAnswer) return *tableCallAnswer;
    return AnswerForwardTable(routes, buffer, size, order);
}

std::uint32_t SimIpHelper::GetIfEntry(MIB_IFROW& row) {
    ++ifEntryCalls;
    const auto it = interfaces.find(row.dwIndex);
    if (it == interfaces.end()) return kErrorNotFound;
    row.dwInOctets = it->second.in;
    row.dwOutOctets = it->second.out;
    return 0;
}

}  // namespace tessarin::sim
