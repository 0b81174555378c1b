// The autostart entry on a real file system: the folders it needs made, the entry replaced
// whole, removed (a link there removed, never followed), and another user's link on the way
// refused with nothing made or removed through it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/autostart_entry.h"
#include "file_contents.h"

namespace tessarin::linux_platform {
namespace {

using testing_netns::Contents;

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

constexpr uid_t kOtherUser = 65534;
constexpr const char* kForeignLink = "Refusing to follow a link owned by another user";

class AutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tessarin-autostart-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

TEST_F(AutostartEntryTest, OnMakesTheFoldersAndReplacesTheEntryWholeOffRemovesIt) {
    // Neither the settings folder nor its autostart folder is there yet.
    const std::string autostart = Path("config/autostart");
    std::string reason;
    ASSERT_TRUE(WriteAutostartEntry(autostart, "first\n", reason)) << reason;
    ASSERT_TRUE(WriteAutostartEntry(autostart, "[Desktop Entry]\nExec=/opt/t/tessarin\n", reason)) << reason;
    EXPECT_EQ(Contents(autostart + "/tessarin.desktop"), "[Desktop Entry]\nExec=/opt/t/tessarin\n");
    for (const std::string& folder : {Path("config"), autostart}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
        EXPECT_EQ(info.st_mode & 077, 0u) << folder << " is the user's alone";
    }

    EXPECT_EQ(RemoveAutostartEntry(autostart, reason), Removal::Removed);
    EXPECT_FALSE(Exists(autostart + "/tessarin.desktop"));
    EXPECT_EQ(RemoveAutostartEntry(autostart, reason), Removal::WasAbsent);
    EXPECT_EQ(RemoveAutostartEntry(Path("never/autostart"), reason), Removal::WasAbsent);
}

TEST_F(AutostartEntryTest, AnEntryThatIsALinkIsRemovedItselfNotWhatItLeadsTo) {
    ASSERT_EQ(mkdir(Path("autostart").c_str(), 0700), 0);
    std::ofstream(Path("kept.desktop")) << "kept";
    ASSERT_EQ(symlink(Path("kept.desktop").c_str(), Path("autostart/tessarin.desktop").c_str()), 0);
    std::string reason;
    EXPECT_EQ(RemoveAutostartEntry(Path("autostart"), reason), Removal::Removed) << reason;
    EXPECT_FALSE(Exists(Path("autostart/tessarin.desktop")));
    EXPECT_EQ(Contents(Path("kept.desktop")), "kept");
}

TEST_F(AutostartEntryTest, AnotherUsersLinkOnTheWayIsRefused) {
    ASSERT_EQ(mkdir(Path("theirs").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("theirs/autostart").c_str(), 0777), 0);
    std::ofstream(Path("theirs/autostart/tessarin.desktop")) << "theirs";
    // As the settings folder, as the autostart folder, and as the entry itself.
    ASSERT_EQ(symlink(Path("theirs").c_str(), Path("config").c_str()), 0);
    ASSERT_EQ(lchown(Path("config").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(mkdir(Path("own").c_str(), 0700), 0);
    ASSERT_EQ(symlink(Path("theirs/autostart").c_str(), Path("own/autostart").c_str()), 0);
    ASSERT_EQ(lchown(Path("own/autostart").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(mkdir(Path("entry").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("entry/autostart").c_str(), 0700), 0);
    ASSERT_EQ(symlink(Path("theirs/autostart/tessarin.desktop").c_str(), Path("entry/autostart/tessarin.desktop").c_str()),
              0);
    ASSERT_EQ(lchown(Path("entry/autostart/tessarin.desktop").c_str(), kOtherUser, kOtherUser), 0);
    for (const std::string& folder : {Path("config/autostart"), Path("own/autostart"), Path("entry/autostart")}) {
        SCOPED_TRACE(folder);
        std::string reason;
        EXPECT_FALSE(WriteAutostartEntry(folder, "ours\n", reason));
        EXPECT_EQ(reason, kForeignLink);
        EXPECT_EQ(Contents(Path("theirs/autostart/tessarin.desktop")), "theirs");
    }
    for (const std::string& folder : {Path("config/autostart"), Path("own/autostart")}) {
        SCOPED_TRACE(folder);
        std::string reason;
        EXPECT_EQ(RemoveAutostartEntry(folder, reason), Removal::Failed);
        EXPECT_EQ(reason, kForeignLink);
        EXPECT_TRUE(Exists(Path("theirs/autostart/tessarin.desktop")));
    }
}

}  // namespace
}  // namespace tessarin::linux_platform
