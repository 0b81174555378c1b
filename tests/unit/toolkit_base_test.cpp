// The rules every toolkit shares that are not about a close or the session's end (those are in
// deferred_close_test.cpp): the title the executable's name gives.
#include <gtest/gtest.h>

#include "platform/toolkit_base.h"

namespace tessarin {
namespace {

TEST(ToolkitBase, TheTitleIsTheExecutablesFileNameWithoutItsExtension) {
    const struct {
        const char* path;
        const char* title;
    } rows[] = {
        {"/opt/tessarin/tessarin", "tessarin"},
        {"/opt/tessarin/tessarin.exe", "tessarin"},
        {"/home/user/tessarin.v2.exe", "tessarin.v2"},  // only the last extension goes
        {"/home/user/.tessarin", ".tessarin"},          // a leading dot is no extension
        {"tessarind", "tessarind"},
    };
    for (const auto& row : rows) EXPECT_EQ(TitleFromExecutable(row.path), row.title) << row.path;
}

}  // namespace
}  // namespace tessarin
