// The pure parts of the Linux layer that take names: the names a dialer may be given and the
// FTP server's address. (The netlink parsers have test files of their own, one per source.)
#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/linux/ftp_client.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/route_messages.h"
#include "state/monitor_state.h"

namespace tessarin::linux_platform {
namespace {

TEST(DialerNameTest, OnlyNamesThatStandForThemselves) {
    for (const char* good : {"T-Online", "my isp", "provider", "a.b", "x-"}) {
        EXPECT_TRUE(IsUsableEntryName(good)) << good;
    }
    for (const char* bad : {"", "-d", "--option", "../etc/passwd", "a/b", "/abs", ".", "..", "a\nb",
                            "tab\there", "del\x7F"}) {
        EXPECT_FALSE(IsUsableEntryName(bad)) << bad;
    }
}

TEST(FtpAddressTest, HostNamesThatStandForThemselvesUnderscoresIncluded) {
    for (const char* good : {"ftp.example.org", "ftp_host.example", "_ftp.example", "10.77.0.1", "a-b"}) {
        EXPECT_TRUE(IsPlainHostName(good)) << good;
    }
    for (const char* bad : {"", ".example", "-x", "user@host", "host:21", "a/b", "a b", "host\r"}) {
        EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    }
}

TEST(FtpAddressTest, PortZeroIsFtpsOwnPort) {
    FtpLogin login;
    login.server = "ftp_host.example";
    login.port = 0;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:21/SERVER.TXT");
    login.port = 2121;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:2121/SERVER.TXT");
}

}  // namespace
}  // namespace tessarin::linux_platform
