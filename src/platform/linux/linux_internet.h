#pragma once
// The Internet functions on Linux. Connected: a default route of the main table on an
// interface that is up. Dialling: the NetworkManager connection of the entry's name when
// NetworkManager runs, else the pppd peer of that name.
#include <string>

#include "platform/internet.h"
#include "platform/linux/default_route_watch.h"

namespace tessarin::linux_platform {

// Where the dialers are; fixed paths, never looked up through PATH.
struct DialerPaths {
    std::string nmcli = "/usr/bin/nmcli";
    std::string pppd = "/usr/sbin/pppd";
    std::string peers = "/etc/ppp/peers";
};

// A name that can stand for itself on a command line and as a file name in the peers
// folder: not empty, no leading "-" (an option), no "/" and not "." or ".." (a path), no
// control characters.
bool IsUsableEntryName(const std::string& name);

class LinuxInternet : public InternetFunctions {
public:
    explicit LinuxInternet(DialerPaths paths = {}) : paths_(std::move(paths)) {}

    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;
    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;

private:
    bool NetworkManagerRuns();

    DialerPaths paths_;
    DefaultRouteWatch watch_;
};

}  // namespace tessarin::linux_platform
