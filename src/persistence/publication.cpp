#include "persistence/publication.h"

#include <optional>

#include "net/socket_library.h"
#include "base/scope_exit.h"

namespace tessarin {

namespace {

constexpr int kPausePasses = 75;

// The first row of the sorted table whose destination is `destination`, removed. A failed
// removal still counts: the saved row is put back all the same.
std::optional<MIB_IPFORWARDROW> RemoveFirstRouteTo(IpHelper& ipHelper, std::uint32_t destination) {
    for (const MIB_IPFORWARDROW& row : FetchSortedForwardTable(ipHelper)) {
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
    if (platform.toolkit.CloseRequested()) return;  // asked to close during the look-up
    IpHelper& ipHelper = platform.ipHelper;
    const std::optional<MIB_IPFORWARDROW> removed = RemoveFirstRouteTo(ipHelper, server);
    ScopeExit restore([&] {
        if (removed) ipHelper.CreateIpForwardEntry(*removed);
    });

    for (int i = 0; i < kPausePasses && !platform.toolkit.CloseRequested(); ++i) {
        platform.toolkit.ProcessMessages();
        platform.kernel.Sleep(1);
    }

    // Nothing is uploaded once a close is pending; the route goes back all the same.
    if (platform.toolkit.CloseRequested()) return;
    // Read after the pause: handlers that ran in it see the same state.
    InternetFunctions& internet = platform.internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", kInternetFlagAsync);
    ScopeExit closeSession([&] { internet.InternetCloseHandle(session); });
    // To the address whose route was taken out, not to whatever a second look-up of the name
    // (an IPv6 one, say) would give.
    const std::string host = server != kInaddrNone ? AddrToStr(server) : state.FTPServerAddress;
    const Handle connection =
        internet.InternetConnectA(session, host.c_str(), state.FTPServerPort,
                                  OrNull(state.FTP_UserName), OrNull(state.FTP_Password), kInternetServiceFtp, 0, 0);
    ScopeExit closeConnection([&] { internet.InternetCloseHandle(connection); });
    // The answers are not examined: a failed upload leaves no message, the next
    // (re)connection uploads again.
    internet.FtpPutFileA(connection, state.ServerFileName.c_str(), RemoteFileName(state.ServerFileName).c_str(),
                         kFtpTransferTypeBinary, 0);
}

}  // namespace tessarin
