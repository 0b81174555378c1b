#pragma once
// The Internet functions and the IP helper, scripted by the test: the connected state, dial
// results, the routing table and the interface counters.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/internet.h"
#include "platform/ip_helper.h"

namespace tessarin::sim {

class SimInternet : public InternetFunctions {
public:
    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;

    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;
    DialReport LastDialReport() override { return dialReport; }

    Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                         const char* proxyBypass, std::uint32_t flags) override;
    Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                            const char* userName, const char* password, std::uint32_t service,
                            std::uint32_t flags, std::uintptr_t context) override;
    bool FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                     std::uint32_t flags, std::uintptr_t context) override;
    bool InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) override {
        error = 0;
        text = lastResponse;
        return !text.empty();
    }
    bool InternetCloseHandle(Handle handle) override;

    bool connected = false;
    // The next state query tells that the connection is another one than at the one before.
    bool renewed = false;
    // Runs inside each dial, before it answers; may change the world or throw.
    std::function<void()> onDial;
    std::uint32_t dialResult = 0;
    // What the dialer says of each dial.
    DialReport dialReport;
    bool connectOnSuccessfulDial = true;

    struct Dial {
        WindowHandle parent;
        std::optional<std::string> entry;  // none for a null pointer
        std::uint32_t flags;
    };
    std::vector<Dial> dials;
    int stateQueries = 0;

    // The FTP client: every call in order, as "Name arg, arg, ..." with "(null)" for an
    // absent text; `onPut` runs inside the upload and may look at the world or throw.
    std::vector<std::string> ftpCalls;
    // The bytes of each upload, as the client was handed them.
    std::vector<std::string> uploads;
    // The server's answer the client keeps, for the log.
    std::string lastResponse;
    std::function<void()> onPut;
    bool openFails = false;
    bool connectFails = false;
    bool putFails = false;
    std::vector<Handle> openFtpHandles;

private:
    Handle nextFtpHandle_ = 0xF0;
};

class SimIpHelper : public IpHelper {
public:
    std::uint32_t GetIpForwardTable(std::vector<MIB_IPFORWARDROW>& table, bool order) override;
    std::uint32_t GetIfEntry2(MIB_IF_ROW2& row) override;

    // A default route through `nextHop` on interface `ifIndex`.
    static MIB_IPFORWARDROW DefaultRoute(std::uint32_t nextHop, std::uint32_t ifIndex,
                                         std::uint32_t proto = 3);

    std::vector<MIB_IPFORWARDROW> routes;  // in the order the system keeps them
    std::optional<std::uint32_t> tableAnswer;  // the table read fails with this, rows empty
    struct Counters {
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        std::string name;  // the interface's name; none by default
    };
    std::map<std::uint32_t, Counters> interfaces;  // by index; others do not exist
    int tableCalls = 0;
    int ifEntryCalls = 0;

    std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) override;
    std::uint32_t GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>& list) override;

    std::vector<IP_ADAPTER_INFO> adapters;
    std::optional<std::uint32_t> adaptersAnswer;  // the list cannot be had: the call answers this
    int adapterCalls = 0;
    bool deleteFails = false;
    std::vector<std::string> routeCalls;  // "Delete a.b.c.d via n.n.n.n", "Create ..."
};

}  // namespace tessarin::sim
