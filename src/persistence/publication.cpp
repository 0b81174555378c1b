#include "persistence/publication.h"

#include <optional>
#include <vector>

#include "net/ip_misc.h"

namespace tessarin {

namespace {

constexpr int kPausePasses = 75;

// Puts the removed route back when it goes out of scope, whatever happened in between.
class RouteRestore {
public:
    RouteRestore(IpHelper& ipHelper, std::optional<MIB_IPFORWARDROW> removed)
        : ipHelper_(ipHelper), removed_(std::move(removed)) {}
    ~RouteRestore() {
        if (removed_) ipHelper_.CreateIpForwardEntry(*removed_);
    }
    RouteRestore(const RouteRestore&) = delete;
    RouteRestore& operator=(const RouteRestore&) = delete;

private:
    IpHelper& ipHelper_;
    std::optional<MIB_IPFORWARDROW> removed_;
};

// Closes an FTP client handle on every way out.
class InternetHandle {
public:
    InternetHandle(InternetFunctions& internet, Handle handle) : internet_(internet), handle_(handle) {}
    ~InternetHandle() { internet_.InternetCloseHandle(handle_); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    Handle get() const { return handle_; }

private:
    InternetFunctions& internet_;
    Handle handle_;
};

// The first row of the sorted table whose destination is `destination`, removed. A failed
// removal still counts: the saved row is put back all the same.
std::optional<MIB_IPFORWARDROW> RemoveFirstRouteTo(IpHelper& ipHelper, std::uint32_t destination) {
    std::uint32_t size = 0;
    if (ipHelper.GetIpForwardTable(nullptr, size, true) == kErrorBufferOverflow) return std::nullopt;
    std::vector<std::uint8_t> buffer(size);
    if (buffer.size() < ForwardTableSize(0)) return std::nullopt;
    if (ipHelper.GetIpForwardTable(buffer.data(), size, true) != kErrorSuccess) return std::nullopt;
    const std::uint32_t entries = ForwardTableEntries(buffer.data());
    if (ForwardTableSize(entries) > buffer.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const MIB_IPFORWARDROW row = ForwardTableRow(buffer.data(), i);
        if (row.dwForwardDest == destination) {
            ipHelper.DeleteIpForwardEntry(row);
            return row;
        }
    }
    return std::nullopt;
}

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

std::string RemoteFileName(const std::string& localPath) {
    const std::size_t last = localPath.find_last_of("\\:/");
    return last == std::string::npos ? localPath : localPath.substr(last + 1);
}

void PublishStatistics(const MonitorState& state, Platform& platform) {
    const std::uint32_t server = ResolveHost(platform.sockets, state.FTPServerAddress);
    RouteRestore restore(platform.ipHelper, RemoveFirstRouteTo(platform.ipHelper, server));

    for (int i = 0; i < kPausePasses; ++i) {
        platform.toolkit.ProcessMessages();
        platform.kernel.Sleep(1);
    }

    // Read after the pause: handlers that ran in it see the same state.
    InternetFunctions& internet = platform.internet;
    InternetHandle session(internet, internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "",
                                                            kInternetFlagAsync));
    InternetHandle connection(
        internet, internet.InternetConnectA(session.get(), state.FTPServerAddress.c_str(), state.FTPServerPort,
                                            OrNull(state.FTP_UserName), OrNull(state.FTP_Password),
                                            kInternetServiceFtp, 0, 0));
    // The answers are not examined: a failed upload leaves no message, the next
    // (re)connection uploads again.
    internet.FtpPutFileA(connection.get(), state.ServerFileName.c_str(),
                         RemoteFileName(state.ServerFileName).c_str(), kFtpTransferTypeBinary, 0);
}

}  // namespace tessarin
