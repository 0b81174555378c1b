// The names a dialer may be given: only those that stand for themselves on a command line and
// as a file name in the peers folder.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tessarin::linux_platform
