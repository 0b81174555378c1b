// The real kernel services: the instance lock is found by the user alone, not by the
// environment, in a folder no other user can make or replace.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_kernel.h"

namespace tessarin::linux_platform {
namespace {

constexpr uid_t kUser = 4242;
constexpr uid_t kOtherUser = 4243;

// Runs `body` in a child process, as `uid` when given, with a /run of its own (an empty tmpfs)
// when `privateRun`; answers what the body answered, or why the child failed.
std::string InChild(const std::function<std::string()>& body, uid_t uid = 0, bool privateRun = false) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string answer;
        if (privateRun && (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)) {
            answer = "no private /run";
        } else if (uid != 0 && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) {
            answer = "cannot become the user";
        } else {
            answer = body();
        }
        (void)!write(pipeFds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
        char folder[] = "/tmp/tessarin-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        chmod(folder, 0755);
        run_ = folder_ + "/run";
        home_ = folder_ + "/home";
        ASSERT_EQ(mkdir(run_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((run_ + "/user").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(home_.c_str(), 0755), 0);
        ASSERT_EQ(chown(home_.c_str(), kUser, kUser), 0);
    }
    void TearDown() override {
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    // "path" or "refused: why", as `uid` would find it.
    std::string Choice(uid_t uid) {
        const std::string run = run_;
        const std::string home = uid == 0 ? std::string() : home_;
        return InChild(
            [=] {
                const RuntimeFolder found = ChooseRuntimeFolder(uid, run, home);
                return found.path.empty() ? "refused: " + found.problem : found.path;
            },
            uid);
    }
    void Folder(const std::string& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    // Owner and mode of a folder made by the choice.
    static std::string Made(const std::string& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "none";
        return std::to_string(info.st_uid) + " " + std::to_string(info.st_mode & 07777);
    }

    std::string folder_;
    std::string run_;
    std::string home_;
};

TEST_F(RuntimeFolderTest, RootHasItsOwnFolderInRunAndRefusesOneThatIsNotRootsAlone) {
    const std::string ours = run_ + "/tessarin";
    EXPECT_EQ(Choice(0), ours);
    EXPECT_EQ(Made(ours), "0 448");  // 0700
    EXPECT_EQ(Choice(0), ours);      // found again as it is

    ASSERT_EQ(rmdir(ours.c_str()), 0);
    Folder(ours, kUser, 0700);  // made first by another user
    EXPECT_EQ(Choice(0), "refused: " + ours + " belongs to another user");

    std::system(("rm -rf '" + ours + "'").c_str());
    Folder(ours, 0, 0777);
    EXPECT_EQ(Choice(0), "refused: " + ours + " is open to other users");

    std::system(("rm -rf '" + ours + "'").c_str());
    Folder(folder_ + "/elsewhere", 0, 0700);
    ASSERT_EQ(symlink((folder_ + "/elsewhere").c_str(), ours.c_str()), 0);
    EXPECT_EQ(Choice(0), "refused: " + ours + " is not a folder");
}

TEST_F(RuntimeFolderTest, AUserWithoutASessionFolderHasAPrivateOneInTheHome) {
    const std::string session = run_ + "/user/" + std::to_string(kUser);
    const std::string inHome = home_ + "/.local/state/tessarin";
    // No session folder (cron, su): the home, with the folders on the way made private.
    EXPECT_EQ(Choice(kUser), inHome);
    EXPECT_EQ(Made(inHome), std::to_string(kUser) + " 448");
    EXPECT_EQ(Made(home_ + "/.local"), std::to_string(kUser) + " 448");

    // A session folder of the user's own comes first.
    Folder(session, kUser, 0700);
    EXPECT_EQ(Choice(kUser), session);
    // One that is not theirs is passed over.
    ASSERT_EQ(chown(session.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Choice(kUser), inHome);
}

TEST_F(RuntimeFolderTest, AHomeFolderThatIsNotTheUsersAloneIsRefusedWithItsReason) {
    const std::string state = home_ + "/.local/state";
    const std::string inHome = state + "/tessarin";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string refused;
    } rows[] = {
        {"the folder made by someone else", [&] { Folder(inHome, kOtherUser, 0700); },
         inHome + " belongs to another user"},
        {"the folder open to others", [&] { Folder(inHome, kUser, 0755); }, inHome + " is open to other users"},
        {"a link on the way to someone else's folder",
         [&] {
             std::system(("rm -rf '" + state + "'").c_str());
             Folder(folder_ + "/theirs", kOtherUser, 0777);
             ASSERT_EQ(symlink((folder_ + "/theirs").c_str(), state.c_str()), 0);
         },
         state + " is not a folder"},
        {"a home of someone else", [&] { ASSERT_EQ(chown(home_.c_str(), kOtherUser, kOtherUser), 0); },
         home_ + " belongs to another user"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::system(("rm -rf '" + home_ + "'").c_str());
        Folder(home_, kUser, 0755);
        Folder(home_ + "/.local", kUser, 0700);
        Folder(state, kUser, 0700);
        row.arrange();
        EXPECT_EQ(Choice(kUser), "refused: " + row.refused);
    }
    const std::string none = InChild([] { return ChooseRuntimeFolder(kUser, "/nonexistent", "").problem; }, kUser);
    EXPECT_EQ(none, "no home folder for user 4242");
}

TEST(InstanceLockTest, AFolderSquattedByAnotherUserIsNoLockAndSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /run";
    // Root's folder, made first by someone else: no lock file there, and no "go" either.
    const std::string answer = InChild(
        [] {
            if (mkdir("/run/tessarin", 0777) != 0 || chown("/run/tessarin", kUser, kUser) != 0) return std::string("setup");
            LinuxKernel kernel;
            const Handle handle = kernel.CreateMutexA(true, "Internet Tessarin V2.0");
            return std::to_string(handle) + " " + std::to_string(kernel.GetLastError()) + " " + kernel.LastErrorDetail();
        },
        0, true);
    EXPECT_EQ(answer, "0 " + std::to_string(kErrorInstanceLockUnavailable) + " /run/tessarin belongs to another user");
}

TEST(InstanceLockTest, TwoCopiesMeetWhateverTheirRuntimeFolderVariableSays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /run";
    // In a /run of its own, so that nothing of this machine's is touched.
    const std::string answer = InChild(
        [] {
            std::string failures;
            const std::string name = "TessarinLockTest";
            setenv("XDG_RUNTIME_DIR", "/tmp/tessarin-xdg-a", 1);
            LinuxKernel first;
            const Handle held = first.CreateMutexA(false, name);
            if (held == 0 || first.GetLastError() != kErrorSuccess) failures += "first not held; ";
            const char* others[] = {"/tmp/tessarin-xdg-b", nullptr};
            for (const char* other : others) {
                if (other != nullptr) setenv("XDG_RUNTIME_DIR", other, 1);
                else unsetenv("XDG_RUNTIME_DIR");
                LinuxKernel second;
                const Handle again = second.CreateMutexA(false, name);
                if (again == 0 || second.GetLastError() != kErrorAlreadyExists) {
                    failures += std::string("not met with ") + (other != nullptr ? other : "(unset)") + "; ";
                }
                second.CloseHandle(again);
            }
            if (RuntimeDirectory() != "/run/tessarin") failures += "root's folder is " + RuntimeDirectory();
            first.CloseHandle(held);
            return failures;
        },
        0, true);
    EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace tessarin::linux_platform
