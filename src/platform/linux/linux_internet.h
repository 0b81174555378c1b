#pragma once
// The Internet functions on Linux. Connected: a default route of the main table on an
// interface that is up. Dialling: the NetworkManager connection of the entry's name when
// NetworkManager runs, else the pppd peer of that name.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/internet.h"
#include "platform/linux/child_process.h"
#include "platform/linux/default_route_watch.h"
#include "platform/linux/ftp_client.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/wait_pump.h"

namespace tessarin::linux_platform {

// Where the dialers are (fixed paths, never looked up through PATH) and how long a dial may
// take in all before the dialer is ended.
struct DialerPaths {
    std::string nmcli = "/usr/bin/nmcli";
    std::string pppd = "/usr/sbin/pppd";
    std::string peers = "/etc/ppp/peers";
    std::chrono::milliseconds dialLimit{std::chrono::seconds(90)};
    // How long a dialer's success waits for the IPv4 default route (within the dial's limit):
    // pppd returns once its first network protocol is up, IPv6CP often, before IPCP has set
    // the address and the route; IPCP itself gives up after ten requests 3 s apart.
    std::chrono::milliseconds routeLimit{std::chrono::seconds(30)};
};

// Why pppd ended with `status` (its documented exit codes), as the dial's answer code, the
// reason for the log and the cause for counting.
std::uint32_t PppdFailure(int status, DialReport& report);
// Why `nmcli connection up` ended with `status` (its documented exit codes), with the words of
// its last "Error: " line in `output` where it printed one.
std::uint32_t NmcliFailure(int status, const std::string& output, DialReport& report);
// A dialer's output as log lines: each line of it, control characters blanked, empty ones
// left out, after `name` and ": "; at most a few dozen.
std::vector<std::string> DialerLines(const std::string& name, const std::string& output);

// A name that can stand for itself on a command line and as a file name in the peers
// folder: not empty, no leading "-" (an option), no "/" and not "." or ".." (a path), no
// control characters.
bool IsUsableEntryName(const std::string& name);

class LinuxInternet : public InternetFunctions {
public:
    // The dial and the upload keep the toolkit's window alive while they wait and end early
    // when it is closed; without a toolkit they only wait.
    explicit LinuxInternet(Toolkit& toolkit, DialerPaths paths = {}) : paths_(std::move(paths)), pump_(toolkit) {}
    explicit LinuxInternet(DialerPaths paths = {}) : paths_(std::move(paths)) {}

    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;
    // A dialer's success counts once the IPv4 default route is there (within the dial's
    // limit): without it the dial has failed (kErrorNoAddressAssigned).
    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;
    DialReport LastDialReport() override { return dialReport_; }

    // The FTP client: the session and connection handles only hold what the upload needs;
    // the transfer itself happens in FtpPutBytes, in the upload helper (ftp_upload_helper.h).
    Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                         const char* proxyBypass, std::uint32_t flags) override;
    Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                            const char* userName, const char* password, std::uint32_t service,
                            std::uint32_t flags, std::uintptr_t context) override;
    bool FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                     std::uint32_t flags, std::uintptr_t context) override;
    bool InternetCloseHandle(Handle handle) override;
    // What the latest FtpPutBytes was told: the server's last answer, or why it failed.
    bool InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) override;

    // The helper another program than Tessarin's own two starts for its uploads (a test
    // binary has no upload mode): such a program's command line in its upload mode.
    void SetUploadHelperForTesting(std::vector<std::string> helper) { uploadHelper_ = std::move(helper); }

private:
    bool NetworkManagerRuns();
    std::uint32_t Dial(const std::string& name);
    // The dial's end when the program is closing: the report says so.
    std::uint32_t ClosedDuringDial();
    // After the dialer's success: waits for the default route until `deadline`.
    std::uint32_t AwaitDefaultRoute(std::chrono::steady_clock::time_point deadline);

    HelperLimits Limits(std::chrono::milliseconds time) const;

    DialerPaths paths_;
    WaitPump pump_;
    DefaultRouteWatch watch_;
    Handle nextHandle_ = 1;
    std::map<Handle, bool> sessions_;
    std::map<Handle, FtpLogin> connections_;
    std::vector<std::string> uploadHelper_ = OwnUploadHelper();
    std::string lastAnswer_;
    DialReport dialReport_;
};

}  // namespace tessarin::linux_platform
