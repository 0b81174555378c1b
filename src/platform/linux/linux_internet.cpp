#include "platform/linux/linux_internet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

std::uint32_t LinuxInternet::InternetDial(WindowHandle /*parent*/, const char* entry,
                                          std::uint32_t /*flags*/, std::uint32_t& connection,
                                          std::uint32_t /*reserved*/) {
    connection = 0;
    if (entry == nullptr || !IsUsableEntryName(entry)) return kErrorInvalidParameter;
    const std::string name(entry);
    if (pump_.Closing()) return kErrorNoConnection;

    // One limit for the whole dial, whichever dialer it takes: the tick waits for it.
    const auto deadline = std::chrono::steady_clock::now() + paths_.dialLimit;
    auto rest = [&] {
        return Limits(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    if (NetworkManagerRuns()) {
        // nmcli waits until the connection is activated or has failed, a little less long than
        // the limit, so that it can say which.
        const auto wait = std::chrono::duration_cast<std::chrono::seconds>(rest().time).count() - 1;
        const int status = RunHelper({paths_.nmcli, "--wait", std::to_string(wait > 1 ? wait : 1), "connection",
                                      "up", "id", name},
                                     nullptr, rest());
        if (status == 0) return kErrorSuccess;
        return status == kNmcliNotFound ? kErrorCannotFindPhonebookEntry : kErrorNoConnection;
    }
    if (pump_.Closing()) return kErrorNoConnection;  // closed while NetworkManager was asked
    if (!IsRegularFile(paths_.peers + "/" + name)) return kErrorCannotFindPhonebookEntry;
    // updetach: pppd returns once the link is up, or fails; one that hangs is ended.
    return RunHelper({paths_.pppd, "call", name, "updetach"}, nullptr, rest()) == 0 ? kErrorSuccess
                                                                                     : kErrorNoConnection;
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
