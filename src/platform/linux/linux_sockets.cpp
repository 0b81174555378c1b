#include "platform/linux/linux_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

namespace tessarin::linux_platform {

namespace {

// WinSock's SOL_SOCKET level.
constexpr int kWinSolSocket = 0xFFFF;

// Option numbers that WinSock and Linux number differently; a number not listed here is
// refused rather than passed on, where it would set some other option.
struct OptionMapping {
    int winLevel;
    int winName;
    int level;
    int name;
};

constexpr OptionMapping kOptions[] = {
    {kIpProtoIp, 1, IPPROTO_IP, IP_OPTIONS},
    {kIpProtoIp, 2, IPPROTO_IP, IP_HDRINCL},
    {kIpProtoIp, 3, IPPROTO_IP, IP_TOS},
    {kIpProtoIp, kIpOptionTtl, IPPROTO_IP, IP_TTL},
    {kWinSolSocket, 0x0020, SOL_SOCKET, SO_BROADCAST},
    {kWinSolSocket, 0x1001, SOL_SOCKET, SO_SNDBUF},
    {kWinSolSocket, 0x1002, SOL_SOCKET, SO_RCVBUF},
};

// MSG_OOB, MSG_PEEK and MSG_DONTROUTE have the same values in both.
constexpr int kRecvFlags = MSG_OOB | MSG_PEEK;
constexpr int kSendFlags = MSG_OOB | MSG_DONTROUTE;

bool IsDescriptor(Socket s) {
    return s >= 0 && s <= 0x7FFFFFFF;
}

}  // namespace

int LinuxSockets::WSAStartup(std::uint16_t) {
    return 0;
}

int LinuxSockets::WSACancelBlockingCall() {
    return 0;
}

int LinuxSockets::WSACleanup() {
    return 0;
}

std::uint32_t LinuxSockets::inet_addr(const std::string& text) {
    return ::inet_addr(text.c_str());
}

namespace {

std::vector<std::uint32_t> LookUp(const std::string& name, int flags = 0) {
    std::vector<std::uint32_t> addresses;
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_INET;
    // One socket type, or every address comes once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        const auto address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

std::vector<std::uint32_t> ResolveIPv4(const std::string& name, const WaitPump& pump,
                                       std::chrono::milliseconds limit) {
    if (pump.Closing()) return {};
    // A dotted address (a ping target) is its own answer: no resolver, no thread.
    std::vector<std::uint32_t> numeric = LookUp(name, AI_NUMERICHOST);
    if (!numeric.empty()) return numeric;
    // The answer comes back through the promise's shared state, which the thread holds as
    // long as it runs: a lookup given up on finishes later without touching this frame.
    std::promise<std::vector<std::uint32_t>> promise;
    std::future<std::vector<std::uint32_t>> answer = promise.get_future();
    try {
        std::thread([name, promise = std::move(promise)]() mutable {
            try {
                promise.set_value(LookUp(name));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error&) {
        return LookUp(name);  // no thread to be had: the plain, blocking lookup
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (answer.wait_for(WaitPump::kSlice) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline || !pump.KeepWaiting()) return {};
    }
    try {
        return answer.get();
    } catch (...) {
        return {};
    }
}

std::optional<HostEntry> LinuxSockets::gethostbyname(const std::string& name) {
    HostEntry entry;
    entry.h_length = 4;
    entry.h_addr_list = ResolveIPv4(name, pump_);
    if (entry.h_addr_list.empty()) return std::nullopt;
    return entry;
}

Socket LinuxSockets::socket(int af, int type, int protocol) {
    // Address family, the stream, datagram and raw types and the protocol numbers have the
    // same values as in WinSock; only IPv4 is offered.
    if (af != kAfInet || (type != SOCK_STREAM && type != SOCK_DGRAM && type != SOCK_RAW)) {
        return kInvalidSocket;
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    return fd < 0 ? kInvalidSocket : fd;
}

int LinuxSockets::setsockopt(Socket s, int level, int optname, const void* value, int length) {
    if (!IsDescriptor(s) || length < 0) return kSocketError;
    const auto mapping = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const auto& m) {
        return m.winLevel == level && m.winName == optname;
    });
    if (mapping == std::end(kOptions)) return kSocketError;
    return ::setsockopt(static_cast<int>(s), mapping->level, mapping->name, value,
                        static_cast<socklen_t>(length)) == 0
               ? 0
               : kSocketError;
}

int LinuxSockets::closesocket(Socket s) {
    if (!IsDescriptor(s)) return kSocketError;
    // The notifier lets go of the descriptor before it is closed and its number reused.
    if (watched_.erase(s) != 0) notifier_.Unwatch(s);
    return ::close(static_cast<int>(s)) == 0 ? 0 : kSocketError;
}

int LinuxSockets::WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) {
    if (!IsDescriptor(s)) return kSocketError;
    const int fd = static_cast<int>(s);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return kSocketError;
    // A new selection replaces the previous one; without FD_READ nothing is announced.
    if (watched_.erase(s) != 0) notifier_.Unwatch(s);
    if ((events & kFdRead) != 0) {
        notifier_.WatchReadable(s, window, msg);
        watched_.insert(s);
    }
    return 0;
}

int LinuxSockets::sendto(Socket s, const std::uint8_t* data, int length, int flags,
                         const SockAddrIn& to) {
    if (!IsDescriptor(s) || length < 0 || (flags & ~kSendFlags) != 0 || to.sin_family != kAfInet) {
        return kSocketError;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = to.sin_port;
    address.sin_addr.s_addr = to.sin_addr;
    ssize_t sent;
    do {
        sent = ::sendto(static_cast<int>(s), data, static_cast<std::size_t>(length),
                        flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? kSocketError : static_cast<int>(sent);
}

int LinuxSockets::recvfrom(Socket s, std::uint8_t* buffer, int length, int flags,
                           SockAddrIn& from) {
    if (!IsDescriptor(s) || length < 0 || (flags & ~kRecvFlags) != 0) return kSocketError;
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    ssize_t read;
    do {
        // Without MSG_TRUNC the answer is what was copied: a longer datagram is cut to
        // `length` and its rest discarded.
        read = ::recvfrom(static_cast<int>(s), buffer, static_cast<std::size_t>(length), flags,
                          reinterpret_cast<sockaddr*>(&address), &addressLength);
    } while (read < 0 && errno == EINTR);
    // Whatever the read gave, the next datagram gets its notice.
    if (watched_.count(s) != 0) notifier_.Rearm(s);
    if (read < 0) return kSocketError;
    from.sin_family = kAfInet;
    from.sin_port = address.sin_port;
    from.sin_addr = address.sin_addr.s_addr;
    return static_cast<int>(read);
}

}  // namespace tessarin::linux_platform
