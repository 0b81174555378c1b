#include "persistence/publication.h"

#include <optional>
#include <utility>
#include <vector>

#include "net/socket_library.h"
#include "base/control_characters.h"
#include "base/file_paths.h"
#include "base/scope_exit.h"

namespace tessarin {

namespace {

constexpr int kPausePasses = 75;
constexpr std::uint32_t kHostMask = 0xFFFFFFFFu;

// The host route to exactly `destination` (that destination, mask 255.255.255.255) that comes
// first in the sorted table, removed. Any other route to it (the default route, a connected
// network) carries more than the server's traffic and stays. A failed removal still counts:
// the saved row is put back all the same.
std::optional<MIB_IPFORWARDROW> RemoveHostRouteTo(IpHelper& ipHelper, const ForwardTable& table,
                                                  std::uint32_t destination) {
    const std::vector<MIB_IPFORWARDROW> routes = table.RowsTo(destination, kHostMask);
    if (routes.empty()) return std::nullopt;
    ipHelper.DeleteIpForwardEntry(routes.front());
    return routes.front();
}

std::uint32_t HostOrder(std::uint32_t networkOrder) {
    return (networkOrder & 0xFFu) << 24 | (networkOrder & 0xFF00u) << 8 | (networkOrder & 0xFF0000u) >> 8 |
           networkOrder >> 24;
}

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// A letter of Windows-1252 in lower case, so that a server that changed the echo's case is
// still matched: ASCII, the accented letters, and the four capitals among 0x8A to 0x9F.
char LowerLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) return static_cast<char>(byte + 0x20);
    if (byte == 0x8A || byte == 0x8C || byte == 0x8E) return static_cast<char>(byte + 0x10);
    if (byte == 0x9F) return static_cast<char>(0xFF);
    return c;
}

}  // namespace

std::string MaskPassword(const std::string& text, const std::string& password) {
    if (password.empty() || text.size() < password.size()) return text;
    // Every byte that some occurrence covers, letters in either case: a server that
    // echoes the argument upper-cased gives it away all the same. Occurrences that overlap or
    // touch are one cut.
    std::vector<bool> covered(text.size(), false);
    for (std::size_t at = 0; at + password.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < password.size() && LowerLetter(text[at + i]) == LowerLetter(password[i])) ++i;
        if (i < password.size()) continue;
        for (i = 0; i < password.size(); ++i) covered[at + i] = true;
    }
    std::string masked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!covered[i]) {
            masked += text[i];
        } else if (i == 0 || !covered[i - 1]) {
            masked += "***";
        }
    }
    return masked;
}

std::string UploadAnswerText(const MonitorState& state, const std::string& answer) {
    // The password first, on the answer as it came: blanking first would turn a tab or a line
    // break inside the password into a blank, and the echo would no longer match it.
    std::string text = MaskPassword(answer, state.FTP_Password);
    // The last line of the answer, one line of plain text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (const std::size_t last = text.find_last_of("\r\n"); last != std::string::npos) text.erase(0, last + 1);
    return BlankControlCharacters(std::move(text));
}

std::string UploadLogLine(const MonitorState& state, bool arrived, const std::string& answer) {
    const std::string text = UploadAnswerText(state, answer);
    return "Upload of " + state.ServerFileName + " to " + state.FTPServerAddress + ":" +
           std::to_string(state.FTPServerPort) + (arrived ? ": arrived (" : ": not arrived (") +
           (text.empty() ? std::string("no answer") : text) + ")";
}

bool CannotBeServer(IPv4Address address, const ForwardTable& table) {
    const std::uint32_t host = HostOrder(address);
    // "This network" (0.0.0.0/8, what a DNS sinkhole answers), multicast groups and the
    // limited broadcast address (also a failed look-up's answer) name no one host.
    if ((host >> 24) == 0 || (host >> 28) == 0xE || host == 0xFFFFFFFFu) return true;
    // Only a network that holds the address can have it as its own or broadcast address.
    for (const MIB_IPFORWARDROW& row : table.RowsHolding(address)) {
        // A connected network's own address and its broadcast address; on a /31 or /32 both
        // ends are hosts.
        if (row.dwForwardType != kForwardTypeDirect) continue;
        const std::uint32_t mask = HostOrder(row.dwForwardMask);
        if (mask == 0 || (~mask) < 3) continue;
        const std::uint32_t network = HostOrder(row.dwForwardDest) & mask;
        if (host == network || host == (network | ~mask)) return true;
    }
    return false;
}

std::string RemoteFileName(const std::string& localPath) {
    return ExtractFileName(localPath, kAnyPathDelimiters);
}

UploadResult PublishStatistics(const MonitorState& state, Platform& platform, const std::string& report,
                               const ForwardTable& table) {
    const UploadResult closing{false, "not sent: the program was closing"};
    const std::uint32_t server = ResolveHost(platform.sockets, state.FTPServerAddress);
    if (platform.toolkit.CloseRequested()) return closing;  // asked to close during the look-up
    // An address no server can have uploads nowhere and touches no route; the next
    // connection looks the name up again.
    if (server == kInaddrNone && state.FTPServerAddress != AddrToStr(kInaddrNone)) {
        platform.eventLog.Write("No upload: " + state.FTPServerAddress + " does not resolve", LogLevel::Error);
        return {false, "not sent: " + state.FTPServerAddress + " does not resolve"};
    }
    IpHelper& ipHelper = platform.ipHelper;
    if (CannotBeServer(server, table)) {
        platform.eventLog.Write("No upload: " + AddrToStr(server) + " cannot be an FTP server", LogLevel::Error);
        return {false, "not sent: " + AddrToStr(server) + " cannot be an FTP server"};
    }
    const std::optional<MIB_IPFORWARDROW> removed = RemoveHostRouteTo(ipHelper, table, server);
    ScopeExit restore([&] {
        if (removed) ipHelper.CreateIpForwardEntry(*removed);
    });

    for (int i = 0; i < kPausePasses && !platform.toolkit.CloseRequested(); ++i) {
        platform.toolkit.ProcessMessages();
        platform.kernel.Sleep(1);
    }

    // Nothing is uploaded once a close is pending; the route goes back all the same.
    if (platform.toolkit.CloseRequested()) return closing;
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
    // A failed upload shows no message, the connection watch tries it again; the log
    // tells whether it arrived. The bytes written, not the file: it is not opened again.
    const bool arrived = internet.FtpPutBytes(connection, report, RemoteFileName(state.ServerFileName).c_str(),
                                              kFtpTransferTypeBinary, 0);
    std::uint32_t error = 0;
    std::string answer;
    internet.InternetGetLastResponseInfoA(error, answer);
    platform.eventLog.Write(UploadLogLine(state, arrived, answer), arrived ? LogLevel::Info : LogLevel::Error);
    return {arrived, UploadAnswerText(state, answer)};
}

}  // namespace tessarin
