// The Windows files under Wine: the whole-file replace and write, the system's reasons in the
// errors, and the folders.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_files.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "tessarin-files-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    void TearDown() override {
        DeleteFileA((folder + "file.cfg").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    Win32Files files;
    std::string folder;
};

TEST_F(FilesTest, ReplaceWritesWholeAndLeavesNoTemporaryFile) {
    std::string reason;
    const std::string path = folder + "file.cfg";
    EXPECT_FALSE(files.FileExists(path));
    // What an earlier save of a process with the same id left at the temporary name.
    ASSERT_TRUE(files.WriteWholeFile(path + ".new-" + std::to_string(GetCurrentProcessId()), "stale", reason));
    ASSERT_TRUE(files.ReplacePrivateFile(path, "first\r\n", reason)) << reason;
    ASSERT_TRUE(files.ReplacePrivateFile(path, std::string("second\r\n\0x", 10), reason)) << reason;
    std::string bytes;
    ASSERT_TRUE(files.ReadWholeFile(path, bytes, reason)) << reason;
    EXPECT_EQ(bytes, std::string("second\r\n\0x", 10));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    int entries = 0;
    do {
        if (found.cFileName[0] != '.') ++entries;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, APlainWriteReplacesTheWholeText) {
    std::string reason, bytes;
    const std::string path = folder + "file.cfg";
    ASSERT_TRUE(files.WriteWholeFile(path, "a longer first text\r\n", reason)) << reason;
    ASSERT_TRUE(files.WriteWholeFile(path, "short\r\n", reason)) << reason;
    ASSERT_TRUE(files.ReadWholeFile(path, bytes, reason)) << reason;
    EXPECT_EQ(bytes, "short\r\n");
}

TEST_F(FilesTest, ErrorsCarryTheSystemsReason) {
    std::string bytes, reason;
    EXPECT_FALSE(files.ReadWholeFile(folder + "missing.cfg", bytes, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(files.WriteWholeFile(folder + "no\\such\\folder\\x", "x", reason));
}

TEST_F(FilesTest, WritableFoldersAndTheUsersOwnFolder) {
    EXPECT_TRUE(files.IsWritableFolder(folder));
    EXPECT_FALSE(files.IsWritableFolder(folder + "missing\\"));
    const std::string own = files.UserConfigFolder();
    ASSERT_GE(own.size(), 10u);
    EXPECT_EQ(own.substr(own.size() - 10), "\\Tessarin\\");
    EXPECT_NE(GetFileAttributesA(own.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace tessarin::win32
