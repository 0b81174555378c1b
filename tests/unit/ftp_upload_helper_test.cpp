// The upload helper's protocol: the request it reads on its input and the result it answers,
// every field through as it was, and anything but one whole message refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/ftp_client.h"
#include "platform/linux/ftp_upload_helper.h"

namespace tessarin::linux_platform {
namespace {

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
