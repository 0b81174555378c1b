#pragma once
// The socket calls of WinSock 1.1 that the system uses, with their answers: start-up and
// clean-up, address conversion and name look-up, and raw ICMP sockets whose readability is
// announced by a message to a hidden window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace tessarin {

using Socket = std::intptr_t;
inline constexpr Socket kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

inline constexpr int kAfInet = 2;
inline constexpr int kSockRaw = 3;
inline constexpr int kIpProtoIcmp = 1;
inline constexpr int kIpProtoIp = 0;
// The IP-level option number 4 (time-to-live in WinSock 2 numbering).
inline constexpr int kIpOptionTtl = 4;
inline constexpr long kFdRead = 1;

inline constexpr int kWsaEInval = 10022;
inline constexpr int kWsaSysNotReady = 10091;
inline constexpr int kWsaVerNotSupported = 10092;

// An IPv4 socket address; the address in network order, as an IPv4Address.
struct SockAddrIn {
    std::uint16_t sin_family = kAfInet;
    std::uint16_t sin_port = 0;
    std::uint32_t sin_addr = 0;
};

// What gethostbyname gives: the address length and the addresses, 4 bytes each as the
// resolver delivered them.
struct HostEntry {
    std::int16_t h_length = 0;
    std::vector<std::uint32_t> h_addr_list;
};

class Sockets {
public:
    virtual ~Sockets() = default;

    virtual int WSAStartup(std::uint16_t version) = 0;
    virtual int WSACancelBlockingCall() = 0;
    virtual int WSACleanup() = 0;

    // The dotted text as an address; all ones (255.255.255.255) when it is none.
    virtual std::uint32_t inet_addr(const std::string& text) = 0;
    // Blocks until the resolver answers; nothing when it knows no such host.
    virtual std::optional<HostEntry> gethostbyname(const std::string& name) = 0;

    virtual Socket socket(int af, int type, int protocol) = 0;
    // 0 on success.
    virtual int setsockopt(Socket s, int level, int optname, const void* value, int length) = 0;
    virtual int closesocket(Socket s) = 0;
    // From now on `msg` is posted to `window` with wParam = the socket and lParam = FD_READ
    // whenever a datagram can be read; the next notice follows once recvfrom was called.
    // The socket becomes non-blocking.
    virtual int WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) = 0;
    // Bytes sent, or kSocketError.
    virtual int sendto(Socket s, const std::uint8_t* data, int length, int flags,
                       const SockAddrIn& to) = 0;
    // One datagram: the bytes read (at most `length`), or kSocketError.
    virtual int recvfrom(Socket s, std::uint8_t* buffer, int length, int flags, SockAddrIn& from) = 0;
};

}  // namespace tessarin
