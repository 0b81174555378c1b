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

    bool connected = false;
    // Runs inside each dial, before it answers; may change the world or throw.
    std::function<void()> onDial;
    std::uint32_t dialResult = 0;
    bool connectOnSuccessfulDial = true;

    struct Dial {
        WindowHandle parent;
        std::optional<std::string> entry;  // none for a null pointer
        std::uint32_t flags;
    };
    std::vector<Dial> dials;
    int stateQueries = 0;
};

class SimIpHelper : public IpHelper {
public:
    std::uint32_t GetIpForwardTable(std::uint8_t* buffer, std::uint32_t& size, bool order) override;
    std::uint32_t GetIfEntry(MIB_IFROW& row) override;

    // A default route through `nextHop` on interface `ifIndex`.
    static MIB_IPFORWARDROW DefaultRoute(std::uint32_t nextHop, std::uint32_t ifIndex,
                                         std::uint32_t proto = 3);

    std::vector<MIB_IPFORWARDROW> routes;  // in the order the system keeps them
    std::optional<std::uint32_t> sizeQueryAnswer;   // in place of the usual 122
    std::optional<std::uint32_t> tableCallAnswer;   // the second call fails with this
    struct Counters {
        std::uint32_t in = 0;
        std::uint32_t out = 0;
    };
    std::map<std::uint32_t, Counters> interfaces;  // by index; others do not exist
    int tableCalls = 0;
    int ifEntryCalls = 0;
};

}  // namespace tessarin::sim
