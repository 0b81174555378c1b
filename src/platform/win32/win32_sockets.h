#pragma once
// The WinSock calls through ws2_32 (not wsock32, whose option numbers differ: there, option 4
// at the IP level is not the time-to-live). Readability reaches the core's hidden windows
// through WSAAsyncSelect itself: a WindowHandle of the Win32 toolkit is a real HWND.
#include "platform/sockets.h"

namespace tessarin::win32 {

class Win32Sockets : public Sockets {
public:
    int WSAStartup(std::uint16_t version) override;
    int WSACancelBlockingCall() override;
    int WSACleanup() override;
    std::uint32_t inet_addr(const std::string& text) override;
    std::optional<HostEntry> gethostbyname(const std::string& name) override;
    Socket socket(int af, int type, int protocol) override;
    int setsockopt(Socket s, int level, int optname, const void* value, int length) override;
    int closesocket(Socket s) override;
    int WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) override;
    int sendto(Socket s, const std::uint8_t* data, int length, int flags, const SockAddrIn& to) override;
    int recvfrom(Socket s, std::uint8_t* buffer, int length, int flags, SockAddrIn& from) override;
};

}  // namespace tessarin::win32
