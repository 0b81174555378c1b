// The real file services on hostile file system objects: a configuration file that is a link,
// a FIFO or a folder, a link another user planted, a folder that takes no new file (on a full
// disk too), and what an interrupted save leaves.
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_files.h"
#include "file_contents.h"

namespace tessarin::linux_platform {
namespace {

using testing_netns::Contents;

bool IsLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Runs `step` in a child process and answers its exit code, or -1 when it had not ended
// within the seconds given (it is killed then): a call that blocks fails the test instead of
// hanging it.
int ExitCodeWithin(int seconds, const std::function<int()>& step) {
    const pid_t child = fork();
    if (child == 0) _exit(step());
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(50 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tessarin-files-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        chmod(folder_.c_str(), 0700);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::string Listing(const std::string& folder) const {
        std::string names;
        if (FILE* pipe = popen(("ls -A '" + folder + "'").c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) names.append(buffer, n);
            pclose(pipe);
        }
        return names;
    }

    std::string folder_;
    LinuxFiles files;
};

TEST_F(FilesTest, ALinkedFileIsReplacedWhereTheLinkLeadsAndStaysALink) {
    ASSERT_EQ(mkdir(Path("app").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("shared").c_str(), 0700), 0);
    std::ofstream(Path("shared/VarnConfig.cfg")) << "old";
    ASSERT_EQ(symlink("../shared/VarnConfig.cfg", Path("app/VarnConfig.cfg").c_str()), 0);
    // A link that leads to a link, and a link to a file not made yet.
    ASSERT_EQ(symlink(Path("app/VarnConfig.cfg").c_str(), Path("app/second").c_str()), 0);
    ASSERT_EQ(symlink("not-yet", Path("app/dangling").c_str()), 0);

    std::string reason;
    ASSERT_TRUE(files.ReplacePrivateFile(Path("app/VarnConfig.cfg"), "new", reason)) << reason;
    EXPECT_TRUE(IsLink(Path("app/VarnConfig.cfg")));
    EXPECT_EQ(Contents(Path("shared/VarnConfig.cfg")), "new");
    ASSERT_TRUE(files.ReplacePrivateFile(Path("app/second"), "newer", reason)) << reason;
    EXPECT_TRUE(IsLink(Path("app/second")) && IsLink(Path("app/VarnConfig.cfg")));
    EXPECT_EQ(Contents(Path("shared/VarnConfig.cfg")), "newer");
    ASSERT_TRUE(files.ReplacePrivateFile(Path("app/dangling"), "made", reason)) << reason;
    EXPECT_TRUE(IsLink(Path("app/dangling")));
    EXPECT_EQ(Contents(Path("app/not-yet")), "made");

    struct stat info {};
    ASSERT_EQ(stat(Path("shared/VarnConfig.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Listing(Path("shared")), "VarnConfig.cfg\n");  // no temporary file left
}

TEST_F(FilesTest, AFifoOrAFolderIsRefusedAtOnceAndLeftAsItIs) {
    ASSERT_EQ(mkfifo(Path("VarnConfig.cfg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* reason;
    } rows[] = {{Path("VarnConfig.cfg"), "Not a regular file"}, {Path("folder"), "Is a directory"}};
    for (const auto& row : rows) {
        const int read = ExitCodeWithin(5, [&] {
            std::string bytes, reason;
            return !files.ReadWholeFile(row.path, bytes, reason) && reason == row.reason ? 0 : 1;
        });
        EXPECT_EQ(read, 0) << row.path << ": read refused at once with \"" << row.reason << "\"";
        const int written = ExitCodeWithin(5, [&] {
            std::string reason;
            const bool plain = files.WriteWholeFile(row.path, "x", reason);
            const bool replaced = files.ReplacePrivateFile(row.path, "x", reason);
            return !plain && !replaced && reason == row.reason ? 0 : 1;
        });
        EXPECT_EQ(written, 0) << row.path << ": writes refused at once";
    }
    struct stat info {};
    ASSERT_EQ(lstat(Path("VarnConfig.cfg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Listing(folder_), "VarnConfig.cfg\nfolder\n");
}

// A link owned by `owner`, as another user would plant it.
void PlantLink(const std::string& target, const std::string& link, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

constexpr uid_t kOtherUser = 65534;
constexpr const char* kForeignLink = "Refusing to follow a link owned by another user";

TEST_F(FilesTest, ALinkOfAnotherUserInASharedFolderIsNeverWrittenThrough) {
    // A folder anyone can write, without the sticky bit; root's file elsewhere.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("private").c_str(), 0700), 0);
    std::ofstream(Path("private/shadow")) << "precious";
    PlantLink(Path("private/shadow"), Path("SERVER.TXT"), kOtherUser);
    PlantLink("private", Path("reports"), kOtherUser);           // a folder on the way
    PlantLink("SERVER.TXT", Path("chain"), 0);                   // root's link to theirs
    PlantLink(Path("private/new"), Path("dangling"), kOtherUser);  // to a file not there yet
    const char* rows[] = {"SERVER.TXT", "reports/shadow", "chain", "dangling"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        std::string reason;
        EXPECT_FALSE(files.WriteWholeFile(Path(row), "report", reason));
        EXPECT_EQ(reason, kForeignLink);
        reason.clear();
        EXPECT_FALSE(files.ReplacePrivateFile(Path(row), "settings", reason));
        EXPECT_EQ(reason, kForeignLink);
    }
    EXPECT_EQ(Contents(Path("private/shadow")), "precious");
    EXPECT_EQ(Listing(Path("private")), "shadow\n");
    EXPECT_TRUE(IsLink(Path("SERVER.TXT")) && IsLink(Path("reports")) && IsLink(Path("dangling")));
    EXPECT_EQ(Listing(folder_), "SERVER.TXT\nchain\ndangling\nprivate\nreports\n");

    // The relative name the report goes to, from a shared working folder.
    const int code = ExitCodeWithin(5, [&] {
        std::string reason;
        if (chdir(folder_.c_str()) != 0) return 2;
        return !files.WriteWholeFile("SERVER.TXT", "report", reason) && reason == kForeignLink ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Contents(Path("private/shadow")), "precious");
}

TEST_F(FilesTest, ALinkIsFollowedWhenItIsTheUsersOwnOrRoots) {
    // As an ordinary user (kOtherUser), with links of that user, of root and of a third one.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("mine").c_str(), 0777), 0);
    const struct {
        const char* link;
        uid_t owner;
        bool followed;
    } rows[] = {{"own", kOtherUser, true}, {"roots", 0, true}, {"third", kOtherUser + 1, false}};
    for (const auto& row : rows) {
        const std::string target = Path("mine/") + row.link + ".cfg";
        std::ofstream(target) << "old";
        ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
        PlantLink(target, Path(row.link), row.owner);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        const int code = ExitCodeWithin(5, [&] {
            if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
                return 2;
            }
            std::string plain, replaced;
            const bool wrote = files.WriteWholeFile(Path(row.link), "plain", plain);
            const bool swapped = files.ReplacePrivateFile(Path(row.link), "replaced", replaced);
            if (row.followed) return wrote && swapped ? 0 : 1;
            return !wrote && !swapped && plain == kForeignLink && replaced == kForeignLink ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Contents(Path("mine/") + row.link + ".cfg"), row.followed ? "replaced" : "old");
        EXPECT_TRUE(IsLink(Path(row.link)));
    }
}

// Without the right to override file modes, as any user but root is.
bool DropFileModeOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~mask;
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(FilesTest, AFolderThatTakesNoNewFileHasItsExistingFileWrittenInPlace) {
    std::ofstream(Path("VarnConfig.cfg")) << std::string(5000, 'o');
    chmod(Path("VarnConfig.cfg").c_str(), 0644);
    ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
    const int code = ExitCodeWithin(5, [&] {
        if (!DropFileModeOverride()) return 2;
        std::string reason;
        if (files.ReplacePrivateFile(Path("VarnConfig.cfg"), "short", reason)) return 0;
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    });
    chmod(folder_.c_str(), 0700);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Contents(Path("VarnConfig.cfg")), "short");
    struct stat info {};
    ASSERT_EQ(stat(Path("VarnConfig.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Listing(folder_), "VarnConfig.cfg\n");
}

// Fills the file system at `folder` to the last block.
bool FillUp(const std::string& folder) {
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // What is left is less than a block: fill that too.
    while (write(fd, "f", 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

TEST_F(FilesTest, AnInPlaceSaveThatRunsOutOfRoomLeavesTheOldTextWhole) {
    // A folder that takes no new file, so the save goes in place: on a full disk, and with a
    // file size limit that stops the write half-way through.
    const std::string old = "[ServerFileName  ]=SERVER.TXT\r\n" + std::string(3000, 'o');
    const std::string longer = std::string(20000, 'n') + "\r\n[PingIPListEntry ]=10.0.0.9;0\r\n";
    const struct {
        const char* name;
        bool fullDisk;
        const char* reason;
    } rows[] = {{"full disk", true, "No space left on device"}, {"file size limit", false, "File too large"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string disk = Path(row.fullDisk ? "disk" : "limited");
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        const std::string file = disk + "/VarnConfig.cfg";
        const int code = ExitCodeWithin(10, [&] {
            // A small disk of our own, seen by this child alone.
            if (row.fullDisk &&
                (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)) {
                return 2;
            }
            std::ofstream(file, std::ios::binary) << old;
            if (row.fullDisk && !FillUp(disk)) return 3;
            if (!row.fullDisk) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit {8192, 8192};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
            }
            if (chmod(disk.c_str(), 0500) != 0 || !DropFileModeOverride()) return 5;
            std::string reason;
            const bool saved = files.ReplacePrivateFile(file, longer, reason);
            const std::string now = Contents(file);
            std::fprintf(stderr, "saved %d, reason \"%s\", %zu bytes now\n", saved, reason.c_str(), now.size());
            return !saved && reason == row.reason && now == old ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        if (!row.fullDisk) {
            EXPECT_EQ(Contents(file), old);
        }
        chmod(disk.c_str(), 0700);
    }
}

TEST_F(FilesTest, LeftoversOfAnInterruptedSaveGoAndNothingElse) {
    const char* kept[] = {"VarnConfig.cfg", "VarnConfig.cfg.bak", "VarnConfig.cfg.new-abc", "Other.cfg.new-abc123"};
    for (const char* name : kept) std::ofstream(Path(name)) << name;
    std::ofstream(Path("VarnConfig.cfg.new-abc123")) << "half";
    std::ofstream(Path("VarnConfig.cfg.new-Zz09_x")) << "half";
    ASSERT_EQ(symlink("VarnConfig.cfg.bak", Path("VarnConfig.cfg.new-link00").c_str()), 0);
    files.RemoveLeftoverTemporaries(Path("VarnConfig.cfg"));
    EXPECT_EQ(Listing(folder_),
              "Other.cfg.new-abc123\nVarnConfig.cfg\nVarnConfig.cfg.bak\nVarnConfig.cfg.new-abc\n"
              "VarnConfig.cfg.new-link00\n");
    EXPECT_EQ(Contents(Path("VarnConfig.cfg")), "VarnConfig.cfg");
}

}  // namespace
}  // namespace tessarin::linux_platform
