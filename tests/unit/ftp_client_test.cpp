// The FTP server's address as the Linux FTP client takes it: a plain host name or address, and
// the URL it uploads to.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/ftp_client.h"

namespace tessarin::linux_platform {
namespace {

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
