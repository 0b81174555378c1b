// The pure parts of the Linux layer outside netlink: the names a dialer may be given, the FTP
// server's address and the upload helper's messages. (The netlink parsers have test files of
// their own, one per source.)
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
#include "platform/linux/ftp_upload_helper.h"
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

TEST(UploadHelperRequestTest, EveryFieldComesThroughAsItWasAbsentOnesStayAbsent) {
    FtpLogin login;
    login.server = "ftp_host.example";
    login.port = 2121;
    login.hasUser = true;
    login.user = "tess:12:";
    login.hasPassword = true;
    login.password = std::string("s3cret\0pass\r\n9:", 15);
    const std::string report = std::string("ausgef\xFChrt\r\n") + std::string(70000, '\0');
    FtpLogin read;
    std::string name;
    std::string bytes;
    ASSERT_TRUE(DecodeUploadRequest(EncodeUploadRequest(login, "SERVER.TXT", report), read, name, bytes));
    EXPECT_EQ(read.server, login.server);
    EXPECT_EQ(read.port, 2121);
    EXPECT_TRUE(read.hasUser && read.hasPassword);
    EXPECT_EQ(read.user, login.user);
    EXPECT_EQ(read.password, login.password);
    EXPECT_EQ(name, "SERVER.TXT");
    EXPECT_TRUE(bytes == report);

    FtpLogin anonymous;
    anonymous.server = "10.77.0.1";
    anonymous.port = 0;
    ASSERT_TRUE(DecodeUploadRequest(EncodeUploadRequest(anonymous, "R", ""), read, name, bytes));
    EXPECT_FALSE(read.hasUser || read.hasPassword);
    EXPECT_EQ(read.port, 0);
    EXPECT_EQ(bytes, "");
}

TEST(UploadHelperRequestTest, AnythingButOneWholeRequestIsRefused) {
    FtpLogin login;
    login.server = "10.77.0.1";
    const std::string whole = EncodeUploadRequest(login, "SERVER.TXT", "the report\r\n");
    FtpLogin read;
    std::string name;
    std::string bytes;
    // Nothing, one cut off, something after it, a length that is wrong or not a number, one
    // too long to be.
    for (const std::string& bad : {std::string(), whole.substr(0, whole.size() - 1), whole + "0:",
                                   std::string("8:") + whole.substr(2), std::string("x:") + whole,
                                   std::string("99999999999:")}) {
        EXPECT_FALSE(DecodeUploadRequest(bad, read, name, bytes)) << bad;
    }
    FtpLogin badPort = login;
    std::string text = EncodeUploadRequest(badPort, "R", "");
    text.replace(text.find("2:21"), 4, "5:65536");
    EXPECT_FALSE(DecodeUploadRequest(text, read, name, bytes)) << text;
}

TEST(UploadHelperResultTest, TheVerdictAndTheServersLastAnswerComeBack) {
    bool stored = false;
    std::string answer;
    ASSERT_TRUE(DecodeUploadResult(EncodeUploadResult(true, "226 Transfer complete."), stored, answer));
    EXPECT_TRUE(stored);
    EXPECT_EQ(answer, "226 Transfer complete.");
    ASSERT_TRUE(DecodeUploadResult(EncodeUploadResult(false, ""), stored, answer));
    EXPECT_FALSE(stored);
    EXPECT_EQ(answer, "");
    // Nothing, no answer, a flag that is neither, an answer cut off, something after it.
    for (const char* bad : {"", "1:1", "1:2" "1:x", "1:1" "3:ab", "1:1" "1:x" "0:"}) {
        EXPECT_FALSE(DecodeUploadResult(bad, stored, answer)) << bad;
    }
}

}  // namespace
}  // namespace tessarin::linux_platform
