#pragma once
// The WinSock calls on BSD sockets. A socket is its file descriptor. Readability is announced
// through the toolkit's read notifier, one notice per datagram: every recvfrom re-arms it.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/linux/wait_pump.h"
#include "platform/toolkit.h"

namespace tessarin::linux_platform {

// How long a name lookup may take before it counts as "not found": the resolver's own
// time-outs (resolv.conf) add up to far longer when DNS answers are dropped.
inline constexpr std::chrono::milliseconds kLookupLimit{std::chrono::seconds(5)};

// The IPv4 addresses of a host name, in the resolver's order, each once: what gethostbyname
// answers, and what the FTP upload connects to. The lookup runs on a thread of its own while
// `pump` keeps the window alive; past `limit`, or once the window is closed, the answer is
// "not found" (empty) and the thread finishes on its own.
std::vector<std::uint32_t> ResolveIPv4(const std::string& name, const WaitPump& pump = {},
                                       std::chrono::milliseconds limit = kLookupLimit);

class LinuxSockets : public Sockets {
public:
    explicit LinuxSockets(ReadNotifier& notifier) : notifier_(notifier) {}
    // gethostbyname keeps the toolkit's window alive while it waits.
    LinuxSockets(ReadNotifier& notifier, Toolkit& toolkit) : notifier_(notifier), pump_(toolkit) {}

    // Nothing to start or stop on Linux.
    int WSAStartup(std::uint16_t version) override;
    int WSACancelBlockingCall() override;
    int WSACleanup() override;

    std::uint32_t inet_addr(const std::string& text) override;
    std::optional<HostEntry> gethostbyname(const std::string& name) override;

    Socket socket(int af, int type, int protocol) override;
    int setsockopt(Socket s, int level, int optname, const void* value, int length) override;
    int closesocket(Socket s) override;
    int WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) override;
    int sendto(Socket s, const std::uint8_t* data, int length, int flags,
               const SockAddrIn& to) override;
    int recvfrom(Socket s, std::uint8_t* buffer, int length, int flags, SockAddrIn& from) override;

private:
    ReadNotifier& notifier_;
    WaitPump pump_;
    std::set<Socket> watched_;
};

}  // namespace tessarin::linux_platform
