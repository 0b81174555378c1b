#include "platform/win32/win32_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

#include "platform/win32/pumping_wait.h"

namespace tessarin::win32 {

namespace {

SOCKET AsSocket(Socket s) {
    return static_cast<SOCKET>(s);
}

static_assert(kIpOptionTtl == IP_TTL, "ws2_32 numbers the time-to-live option 4");
static_assert(kFdRead == FD_READ);

}  // namespace

int Win32Sockets::WSAStartup(std::uint16_t version) {
    WSADATA data {};
    return ::WSAStartup(version, &data);
}

int Win32Sockets::WSACancelBlockingCall() {
    // WinSock 2 has no blocking hook left to cancel and answers an error, which the caller
    // ignores on purpose.
    return ::WSACancelBlockingCall();
}

int Win32Sockets::WSACleanup() {
    return ::WSACleanup();
}

std::uint32_t Win32Sockets::inet_addr(const std::string& text) {
    return ::inet_addr(text.c_str());
}

std::optional<HostEntry> Win32Sockets::gethostbyname(const std::string& name) {
    // The resolver may take seconds: the window stays alive meanwhile. The system's record
    // belongs to the thread that asked, so it is copied there.
    std::optional<HostEntry> result;
    RunWhilePumping([&] {
        const hostent* found = ::gethostbyname(name.c_str());
        if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4) return;
        HostEntry entry;
        entry.h_length = found->h_length;
        for (char** address = found->h_addr_list; address != nullptr && *address != nullptr; ++address) {
            std::uint32_t value = 0;
            std::memcpy(&value, *address, sizeof value);
            entry.h_addr_list.push_back(value);
        }
        if (!entry.h_addr_list.empty()) result = std::move(entry);
    });
    return result;
}

Socket Win32Sockets::socket(int af, int type, int protocol) {
    const SOCKET s = ::socket(af, type, protocol);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

int Win32Sockets::setsockopt(Socket s, int level, int optname, const void* value, int length) {
    return ::setsockopt(AsSocket(s), level, optname, static_cast<const char*>(value), length) == 0
               ? 0
               : kSocketError;
}

int Win32Sockets::closesocket(Socket s) {
    return ::closesocket(AsSocket(s)) == 0 ? 0 : kSocketError;
}

int Win32Sockets::WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) {
    return ::WSAAsyncSelect(AsSocket(s), reinterpret_cast<HWND>(window), msg, events) == 0 ? 0 : kSocketError;
}

int Win32Sockets::sendto(Socket s, const std::uint8_t* data, int length, int flags, const SockAddrIn& to) {
    sockaddr_in address {};
    address.sin_family = static_cast<short>(to.sin_family);
    address.sin_port = to.sin_port;
    address.sin_addr.s_addr = to.sin_addr;
    const int sent = ::sendto(AsSocket(s), reinterpret_cast<const char*>(data), length, flags,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == SOCKET_ERROR ? kSocketError : sent;
}

int Win32Sockets::recvfrom(Socket s, std::uint8_t* buffer, int length, int flags, SockAddrIn& from) {
    sockaddr_in address {};
    int addressLength = sizeof address;
    const int read = ::recvfrom(AsSocket(s), reinterpret_cast<char*>(buffer), length, flags,
                                reinterpret_cast<sockaddr*>(&address), &addressLength);
    if (read == SOCKET_ERROR) {
        // A datagram longer than the buffer: WinSock fills the buffer and reports WSAEMSGSIZE;
        // the bytes are there, as a cut read on Linux delivers them.
        if (::WSAGetLastError() == WSAEMSGSIZE && length > 0) {
            from.sin_family = kAfInet;
            from.sin_port = address.sin_port;
            from.sin_addr = address.sin_addr.s_addr;
            return length;
        }
        return kSocketError;
    }
    from.sin_family = kAfInet;
    from.sin_port = address.sin_port;
    from.sin_addr = address.sin_addr.s_addr;
    return read;
}

}  // namespace tessarin::win32
