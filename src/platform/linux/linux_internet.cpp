#include "platform/linux/linux_internet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "base/control_characters.h"
#include "platform/linux/child_process.h"

namespace tessarin::linux_platform {

namespace {

// nmcli's exit code for a connection that does not exist.
constexpr int kNmcliNotFound = 10;
// Whether NetworkManager runs: an answer nmcli gives at once.
constexpr std::chrono::seconds kQuestionLimit{5};

bool IsExecutable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool IsUsableEntryName(const std::string& name) {
    if (name.empty() || name[0] == '-' || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool LinuxInternet::InternetGetConnectedState(std::uint32_t& flags, std::uint32_t /*reserved*/) {
    flags = 0;
    bool renewed = false;
    const bool connected = watch_.HasDefaultRouteUp(&renewed);
    if (renewed) flags |= kInternetConnectionRenewed;
    return connected;
}

HelperLimits LinuxInternet::Limits(std::chrono::milliseconds time) const {
    HelperLimits limits;
    limits.time = time < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : time;
    // The window stays alive meanwhile; a close stops the helper.
    limits.whileWaiting = [pump = pump_] { return pump.KeepWaiting(); };
    return limits;
}

bool LinuxInternet::NetworkManagerRuns() {
    if (!IsExecutable(paths_.nmcli)) return false;
    // The answer is one word.
    HelperLimits limits = Limits(kQuestionLimit);
    limits.output = 4096;
    std::string output;
    return RunHelper({paths_.nmcli, "-t", "-f", "RUNNING", "general"}, &output, limits) == 0 &&
           output.rfind("running", 0) == 0;
}

std::uint32_t PppdFailure(int status, DialReport& report) {
    static constexpr struct {
        int status;
        std::uint32_t code;
        const char* cause;
        const char* reason;
    } kExits[] = {
        {1, kErrorNoConnection, "dialer_error", "a fatal error in pppd"},
        {2, kErrorNoConnection, "options", "pppd refused its options (the peer file or /etc/ppp/options)"},
        {3, kErrorNoConnection, "permission", "pppd is not allowed to run for this user"},
        {4, kErrorNoConnection, "no_ppp_support", "the kernel does not support PPP"},
        {5, kErrorNoConnection, "stopped", "pppd was stopped by a signal"},
        {6, kErrorNoConnection, "device_busy", "the serial port could not be locked (in use?)"},
        {7, kErrorNoConnection, "device", "the serial port could not be opened"},
        {8, kErrorNoConnection, "connect_script", "the connect script failed"},
        {9, kErrorNoConnection, "device", "the command of the pty option could not be run"},
        {10, kErrorNoConnection, "negotiation", "the PPP negotiation failed (no answer, or no network protocol agreed)"},
        {11, kErrorNoConnection, "authentication", "the peer failed to authenticate itself"},
        {12, kErrorNoConnection, "hung_up", "the link was idle and ended"},
        {13, kErrorNoConnection, "hung_up", "the link reached its connect time limit"},
        {14, kErrorNoConnection, "callback", "callback was negotiated"},
        {15, kErrorNoConnection, "peer_not_responding", "the peer did not answer echo requests"},
        {16, kErrorNoConnection, "hung_up", "the modem hung up"},
        {17, kErrorNoConnection, "negotiation", "the PPP negotiation detected a loopback"},
        {18, kErrorNoConnection, "connect_script", "the init script failed"},
        {19, kErrorAuthenticationFailure, "authentication", "the provider refused the login"},
    };
    for (const auto& exit : kExits) {
        if (exit.status != status) continue;
        report.cause = exit.cause;
        report.reason = std::string(exit.reason) + " (pppd exit " + std::to_string(status) + ")";
        return exit.code;
    }
    report.cause = status < 0 ? "timeout" : "dialer_error";
    report.reason = status < 0 ? "pppd did not end within the dial's limit, or was ended"
                               : "pppd failed (exit " + std::to_string(status) + ")";
    return kErrorNoConnection;
}

std::uint32_t NmcliFailure(int status, const std::string& output, DialReport& report) {
    // nmcli's own words: its last "Error: " line.
    std::string words;
    for (std::size_t at = output.find("Error: "); at != std::string::npos; at = output.find("Error: ", at + 1)) {
        const std::size_t end = output.find('\n', at);
        words = output.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
    }
    words = BlankControlCharacters(std::move(words));
    std::uint32_t code = kErrorNoConnection;
    switch (status) {
        case 3: report.cause = "timeout"; break;
        case 4: report.cause = "activation_failed"; break;
        case 8: report.cause = "dialer_error"; break;
        case kNmcliNotFound:
            report.cause = "no_entry";
            code = kErrorCannotFindPhonebookEntry;
            break;
        default: report.cause = status < 0 ? "timeout" : "dialer_error"; break;
    }
    if (!words.empty()) {
        report.reason = words + " (nmcli exit " + std::to_string(status) + ")";
    } else if (status < 0) {
        report.reason = "nmcli did not end within the dial's limit, or was ended";
    } else {
        report.reason = "nmcli failed (exit " + std::to_string(status) + ")";
    }
    return code;
}

std::vector<std::string> DialerLines(const std::string& name, const std::string& output) {
    // Enough for pppd's account of a dial; a dialer that floods is not copied whole.
    constexpr std::size_t kMostLines = 40;
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < output.size() && lines.size() < kMostLines) {
        std::size_t end = output.find('\n', from);
        if (end == std::string::npos) end = output.size();
        std::string line = BlankControlCharacters(output.substr(from, end - from));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(name + ": " + line);
        from = end + 1;
    }
    return lines;
}

std::uint32_t LinuxInternet::InternetDial(WindowHandle /*parent*/, const char* entry,
                                          std::uint32_t /*flags*/, std::uint32_t& connection,
                                          std::uint32_t /*reserved*/) {
    connection = 0;
    dialReport_ = {};
    if (entry == nullptr || !IsUsableEntryName(entry)) {
        dialReport_.cause = "invalid_entry";
        dialReport_.reason = "the entry's name cannot be dialled on this system";
        return kErrorInvalidParameter;
    }
    const std::uint32_t result = Dial(entry);
    if (result != kErrorSuccess && dialReport_.cause.empty()) dialReport_.cause = "other";
    return result;
}

std::uint32_t LinuxInternet::ClosedDuringDial() {
    dialReport_.cause = "stopped";
    dialReport_.reason = "the program was closing";
    return kErrorNoConnection;
}

std::uint32_t LinuxInternet::Dial(const std::string& name) {
    if (pump_.Closing()) return ClosedDuringDial();
    // One limit for the whole dial, whichever dialer it takes, the wait for the route
    // included: the tick waits for it.
    const auto deadline = std::chrono::steady_clock::now() + paths_.dialLimit;
    auto rest = [&] {
        HelperLimits limits =
            Limits(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        // The dialer's words go to the log as the program's lines. pppd leaves its daemon and
        // its pty command behind with the output open.
        limits.withErrors = true;
        limits.outlivedOutput = true;
        limits.output = 16 * 1024;
        return limits;
    };
    std::string output;
    if (NetworkManagerRuns()) {
        // nmcli waits until the connection is activated or has failed, a little less long than
        // the limit, so that it can say which.
        const auto wait = std::chrono::duration_cast<std::chrono::seconds>(rest().time).count() - 1;
        const int status = RunHelper({paths_.nmcli, "--wait", std::to_string(wait > 1 ? wait : 1), "connection",
                                      "up", "id", name},
                                     &output, rest());
        dialReport_.output = DialerLines("nmcli", output);
        if (status == 0) return AwaitDefaultRoute(deadline);
        return NmcliFailure(status, output, dialReport_);
    }
    if (pump_.Closing()) return ClosedDuringDial();  // closed while NetworkManager was asked
    if (!IsRegularFile(paths_.peers + "/" + name)) {
        dialReport_.cause = "no_entry";
        dialReport_.reason = "no NetworkManager runs and " + paths_.peers + "/" + name + " is no pppd peer file";
        return kErrorCannotFindPhonebookEntry;
    }
    // updetach: pppd returns once the link is up, or fails; one that hangs is ended.
    const int status = RunHelper({paths_.pppd, "call", name, "updetach"}, &output, rest());
    dialReport_.output = DialerLines("pppd", output);
    if (status == 0) return AwaitDefaultRoute(deadline);
    return PppdFailure(status, dialReport_);
}

std::uint32_t LinuxInternet::AwaitDefaultRoute(std::chrono::steady_clock::time_point deadline) {
    const auto begun = std::chrono::steady_clock::now();
    const auto end = std::min(deadline, begun + paths_.routeLimit);
    // The watch follows the kernel's route notifications: each question costs only what came.
    while (!watch_.HasDefaultRouteUp()) {
        if (std::chrono::steady_clock::now() >= end) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
            dialReport_.cause = "no_default_route";
            dialReport_.reason = "the dialer reported success, but no IPv4 default route came within " +
                                 std::to_string(waited.count()) + " s";
            return kErrorNoAddressAssigned;
        }
        if (!pump_.KeepWaiting()) return ClosedDuringDial();
        std::this_thread::sleep_for(WaitPump::kSlice);
    }
    return kErrorSuccess;
}

Handle LinuxInternet::InternetOpenA(const char* /*agent*/, std::uint32_t /*accessType*/,
                                    const char* /*proxy*/, const char* /*proxyBypass*/,
                                    std::uint32_t /*flags*/) {
    const Handle handle = nextHandle_++;
    sessions_[handle] = true;
    return handle;
}

Handle LinuxInternet::InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                       const char* userName, const char* password,
                                       std::uint32_t service, std::uint32_t /*flags*/,
                                       std::uintptr_t /*context*/) {
    if (sessions_.count(internet) == 0 || service != kInternetServiceFtp || serverName == nullptr) return 0;
    FtpLogin login;
    login.server = serverName;
    login.port = port;
    login.hasUser = userName != nullptr;
    if (login.hasUser) login.user = userName;
    login.hasPassword = password != nullptr;
    if (login.hasPassword) login.password = password;
    const Handle handle = nextHandle_++;
    connections_[handle] = std::move(login);
    return handle;
}

bool LinuxInternet::FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                                std::uint32_t flags, std::uintptr_t /*context*/) {
    lastAnswer_.clear();
    const auto it = connections_.find(connection);
    if (it == connections_.end() || remoteFile == nullptr) return false;
    if (flags != kFtpTransferTypeBinary) return false;  // the only kind the client speaks
    return FtpUploadInHelper(uploadHelper_, it->second, bytes, remoteFile, &lastAnswer_, pump_);
}

bool LinuxInternet::InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) {
    error = 0;
    text = lastAnswer_;
    return !text.empty();
}

bool LinuxInternet::InternetCloseHandle(Handle handle) {
    return sessions_.erase(handle) + connections_.erase(handle) > 0;
}

}  // namespace tessarin::linux_platform
