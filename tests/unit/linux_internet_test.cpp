// The names a dialer may be given: only those that stand for themselves on a command line and
// as a file name in the peers folder; what a failed dialer's exit and words are taken to mean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_internet.h"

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

TEST(DialFailureTest, PppdsExitStatusSaysWhy) {
    const struct {
        int status;
        std::uint32_t code;
        const char* cause;
        const char* reason;
    } rows[] = {
        {19, kErrorAuthenticationFailure, "authentication", "the provider refused the login (pppd exit 19)"},
        {4, kErrorNoConnection, "no_ppp_support", "the kernel does not support PPP (pppd exit 4)"},
        {10, kErrorNoConnection, "negotiation",
         "the PPP negotiation failed (no answer, or no network protocol agreed) (pppd exit 10)"},
        {16, kErrorNoConnection, "hung_up", "the modem hung up (pppd exit 16)"},
        {42, kErrorNoConnection, "dialer_error", "pppd failed (exit 42)"},
        {-1, kErrorNoConnection, "timeout", "pppd did not end within the dial's limit, or was ended"},
    };
    for (const auto& row : rows) {
        DialReport report;
        EXPECT_EQ(PppdFailure(row.status, report), row.code) << row.status;
        EXPECT_EQ(report.cause, row.cause) << row.status;
        EXPECT_EQ(report.reason, row.reason) << row.status;
    }
}

TEST(DialFailureTest, NmclisLastErrorLineIsTheReason) {
    const struct {
        int status;
        const char* output;
        std::uint32_t code;
        const char* cause;
        const char* reason;
    } rows[] = {
        {4, "Error: Connection activation failed: No suitable device found for this connection.\n",
         kErrorNoConnection, "activation_failed",
         "Connection activation failed: No suitable device found for this connection. (nmcli exit 4)"},
        {10, "Error: unknown connection 'x'.\n", kErrorCannotFindPhonebookEntry, "no_entry",
         "unknown connection 'x'. (nmcli exit 10)"},
        {3, "Warning: slow\nError: Timeout expired (89 seconds)\n", kErrorNoConnection, "timeout",
         "Timeout expired (89 seconds) (nmcli exit 3)"},
        {8, "", kErrorNoConnection, "dialer_error", "nmcli failed (exit 8)"},
        {1, "Error: first\nError: \x1b[31mlast\n", kErrorNoConnection, "dialer_error", " [31mlast (nmcli exit 1)"},
    };
    for (const auto& row : rows) {
        DialReport report;
        EXPECT_EQ(NmcliFailure(row.status, row.output, report), row.code) << row.output;
        EXPECT_EQ(report.cause, row.cause) << row.output;
        EXPECT_EQ(report.reason, row.reason) << row.output;
    }
}

TEST(DialFailureTest, TheDialersWordsBecomeNamedLinesWithoutControlCharacters) {
    EXPECT_EQ(DialerLines("pppd", "Using interface ppp0\n\nConnect: ppp0 <--> /dev/pts/3  \r\n\x1b]0;x\x07\n"),
              (std::vector<std::string>{"pppd: Using interface ppp0", "pppd: Connect: ppp0 <--> /dev/pts/3",
                                        "pppd:  ]0;x"}));
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += "line\n";
    EXPECT_EQ(DialerLines("nmcli", flood).size(), 40u);
    EXPECT_TRUE(DialerLines("pppd", "").empty());
}

}  // namespace
}  // namespace tessarin::linux_platform
