// The record of removed routes: its lines, one kernel message each in hexadecimal, and what a
// start makes of a line it cannot read.
#include <gtest/gtest.h>

#include "platform/linux/route_record.h"

namespace tessarin::linux_platform {
namespace {

TEST(RouteRecordTest, ALineIsTheMessageInLowerCaseHexadecimalAndNothingElseReadsBack) {
    const RouteMessage message = {0x00, 0x2a, 0xff, 0x10, 0x9c};
    EXPECT_EQ(RecordLine(message), "002aff109c");
    EXPECT_EQ(FromRecordLine(RecordLine(message)), message);
    for (const char* unreadable : {"not a route", "002", "002AFF", "00 2a", "0g"}) {
        EXPECT_TRUE(FromRecordLine(unreadable).empty()) << unreadable;
    }
}

}  // namespace
}  // namespace tessarin::linux_platform
