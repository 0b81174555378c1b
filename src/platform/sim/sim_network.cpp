#include "platform/sim/sim_network.h"

#include <algorithm>

#include "base/ipv4_address.h"

namespace tessarin::sim {

namespace {

std::string Text(const char* text) {
    return text != nullptr ? std::string("'") + text + "'" : std::string("(null)");
}

std::string RouteText(const MIB_IPFORWARDROW& row) {
    return AddrToStr(row.dwForwardDest) + " via " + AddrToStr(row.dwForwardNextHop);
}

}  // namespace

bool SimInternet::InternetGetConnectedState(std::uint32_t& flags, std::uint32_t /*reserved*/) {
    ++stateQueries;
    flags = connected && renewed ? kInternetConnectionRenewed : 0;
    renewed = false;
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

std::uint32_t SimIpHelper::GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) {
    ++tableCalls;
    table.clear();
    if (tableAnswer) return *tableAnswer;
    table = routes;
    if (order) SortForwardRows(table);
    return kErrorSuccess;
}

std::uint32_t SimIpHelper::GetIfEntry2(MIB_IF_ROW2& row) {
    ++ifEntryCalls;
    const auto it = interfaces.find(row.InterfaceIndex);
    if (it == interfaces.end()) return kErrorNotFound;
    row.InOctets = it->second.in;
    row.OutOctets = it->second.out;
    row.Alias = it->second.name;
    return 0;
}

}  // namespace tessarin::sim

namespace tessarin::sim {

Handle SimInternet::InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                                  const char* proxyBypass, std::uint32_t flags) {
    ftpCalls.push_back("InternetOpenA " + Text(agent) + ", " + std::to_string(accessType) + ", " +
                       Text(proxy) + ", " + Text(proxyBypass) + ", " + std::to_string(flags));
    if (openFails) return 0;
    openFtpHandles.push_back(nextFtpHandle_);
    return nextFtpHandle_++;
}

Handle SimInternet::InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                     const char* userName, const char* password,
                                     std::uint32_t service, std::uint32_t flags,
                                     std::uintptr_t context) {
    ftpCalls.push_back("InternetConnectA " + Text(serverName) + ", " + std::to_string(port) + ", " +
                       Text(userName) + ", " + Text(password) + ", " + std::to_string(service) + ", " +
                       std::to_string(flags) + ", " + std::to_string(context));
    if (internet == 0 || connectFails) return 0;
    openFtpHandles.push_back(nextFtpHandle_);
    return nextFtpHandle_++;
}

bool SimInternet::FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                              std::uint32_t flags, std::uintptr_t context) {
    ftpCalls.push_back("FtpPutBytes " + std::to_string(bytes.size()) + " bytes, " + Text(remoteFile) + ", " +
                       std::to_string(flags) + ", " + std::to_string(context));
    uploads.push_back(bytes);
    if (onPut) onPut();
    return connection != 0 && !putFails;
}

bool SimInternet::InternetCloseHandle(Handle handle) {
    ftpCalls.push_back("InternetCloseHandle " + std::to_string(handle));
    const auto it = std::find(openFtpHandles.begin(), openFtpHandles.end(), handle);
    if (it == openFtpHandles.end()) return false;
    openFtpHandles.erase(it);
    return true;
}

std::uint32_t SimIpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    routeCalls.push_back("Delete " + RouteText(row));
    if (deleteFails) return kErrorNotFound;
    const auto it = std::find(routes.begin(), routes.end(), row);
    if (it == routes.end()) return kErrorNotFound;
    routes.erase(it);
    return 0;
}

std::uint32_t SimIpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    routeCalls.push_back("Create " + RouteText(row));
    if (std::find(routes.begin(), routes.end(), row) != routes.end()) return kErrorAlreadyExists;
    routes.push_back(row);
    return 0;
}

std::uint32_t SimIpHelper::GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& list) {
    ++adapterCalls;
    list.clear();
    if (adaptersAnswer) return *adaptersAnswer;
    if (adapters.empty()) return kErrorNoData;
    list = adapters;
    return 0;
}

}  // namespace tessarin::sim
