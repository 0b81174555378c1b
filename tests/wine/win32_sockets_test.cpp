// WinSock under Wine: option 4 at the IP level, addresses and names, and readability posted to
// a hidden window of the toolkit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32_sockets.h"
#include "platform/win32/win32_toolkit.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sockets.WSAStartup(0x0101), 0); }
    void TearDown() override { sockets.WSACleanup(); }
    Win32Sockets sockets;
};

TEST_F(WinsockTest, OptionFourAtTheIpLevelIsTheTimeToLive) {
    const Socket s = sockets.socket(kAfInet, 2 /* SOCK_DGRAM */, 17);
    ASSERT_NE(s, kInvalidSocket);
    const int ttl = 7;
    ASSERT_EQ(sockets.setsockopt(s, kIpProtoIp, kIpOptionTtl, &ttl, sizeof ttl), 0);
    int read = 0;
    int length = sizeof read;
    ASSERT_EQ(::getsockopt(static_cast<SOCKET>(s), IPPROTO_IP, IP_TTL, reinterpret_cast<char*>(&read), &length), 0);
    EXPECT_EQ(read, 7);
    sockets.closesocket(s);
}

TEST_F(WinsockTest, AddressesAndNames) {
    EXPECT_EQ(sockets.inet_addr("10.77.0.1"), 0x01004D0Au);
    EXPECT_EQ(sockets.inet_addr("no address"), 0xFFFFFFFFu);
    const auto local = sockets.gethostbyname("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->h_length, 4);
    EXPECT_EQ(local->h_addr_list.front() & 0xFF, 127u);
}

// A datagram socket on loopback whose readability is posted to a hidden window of the
// toolkit: one notice per datagram, the next after the read.
TEST_F(WinsockTest, ReadabilityIsPostedToTheHiddenWindow) {
    Win32Toolkit toolkit;
    std::vector<Message> seen;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message& m) { seen.push_back(m); });
    ASSERT_NE(window, 0u);
    const Socket s = sockets.socket(kAfInet, 2, 17);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    int length = sizeof local;
    ::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(sockets.WSAAsyncSelect(s, window, kWmUser + 258, kFdRead), 0);
    SockAddrIn to;
    to.sin_port = local.sin_port;
    to.sin_addr = local.sin_addr.s_addr;
    const std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(sockets.sendto(s, bytes, 3, 0, to), 3);
    ASSERT_EQ(sockets.sendto(s, bytes, 3, 0, to), 3);
    for (int i = 0; i < 100 && seen.empty(); ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, kWmUser + 258);
    EXPECT_EQ(seen[0].wParam, static_cast<std::uintptr_t>(s));
    EXPECT_EQ(seen[0].lParam & 0xFFFF, kFdRead);
    std::uint8_t buffer[16];
    SockAddrIn from;
    EXPECT_EQ(sockets.recvfrom(s, buffer, sizeof buffer, 0, from), 3);
    for (int i = 0; i < 100 && seen.size() < 2; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(seen.size(), 2u) << "the second datagram gets its notice after the first read";
    sockets.closesocket(s);
    toolkit.DeallocateHWnd(window);
}

}  // namespace
}  // namespace tessarin::win32
