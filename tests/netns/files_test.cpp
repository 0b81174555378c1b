// The real file services on hostile file system objects: a configuration file that is a link,
// a FIFO or a folder, a folder that takes no new file, and what an interrupted save leaves.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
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

namespace tessarin::linux_platform {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
