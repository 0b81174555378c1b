// Paths split into their folder and file name parts: with this platform's separators, and
// with those of every platform for a name that must split the same everywhere.
#include <gtest/gtest.h>

#include <string>

#include "base/file_paths.h"

namespace tessarin {
namespace {

struct Split {
    const char* path;
    const char* folder;
    const char* name;
};

// By the separators of every platform, which on Windows are this platform's.
constexpr Split kEveryPlatformsSplits[] = {
    {"SERVER.TXT", "", "SERVER.TXT"},
    {"C:\\reports\\SERVER.TXT", "C:\\reports\\", "SERVER.TXT"},
    {"C:SERVER.TXT", "C:", "SERVER.TXT"},
    {"/var/lib/tessarin/out.txt", "/var/lib/tessarin/", "out.txt"},
    {"reports/x\\y.txt", "reports/x\\", "y.txt"},
    {"reports\\", "reports\\", ""},
};

TEST(FilePaths, EveryPlatformsSeparatorsSplitTheSameEverywhere) {
    for (const Split& row : kEveryPlatformsSplits) {
        EXPECT_EQ(ExtractFilePath(row.path, kAnyPathDelimiters), row.folder) << row.path;
        EXPECT_EQ(ExtractFileName(row.path, kAnyPathDelimiters), row.name) << row.path;
    }
}

TEST(FilePaths, ThisPlatformsSeparatorsEndAFolder) {
#ifdef _WIN32
    const auto& rows = kEveryPlatformsSplits;
#else
    const Split rows[] = {
        {"SERVER.TXT", "", "SERVER.TXT"},
        {"C:\\reports\\SERVER.TXT", "", "C:\\reports\\SERVER.TXT"},  // a file name on Linux
        {"C:SERVER.TXT", "", "C:SERVER.TXT"},
        {"/var/lib/tessarin/out.txt", "/var/lib/tessarin/", "out.txt"},
        {"reports/x\\y.txt", "reports/", "x\\y.txt"},
        {"reports/", "reports/", ""},
    };
#endif
    for (const Split& row : rows) {
        EXPECT_EQ(ExtractFilePath(row.path), row.folder) << row.path;
        EXPECT_EQ(ExtractFileName(row.path), row.name) << row.path;
    }
}

}  // namespace
}  // namespace tessarin
