// The Linux parts of the service's outputs that need no network: which requests the metrics
// server answers, the public file replaced in one step, the probe of a running copy's lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/instance_probe.h"
#include "platform/linux/metrics_http_server.h"
#include "platform/linux/public_file.h"

namespace tessarin {
namespace {

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/tessarin-metrics-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(MetricsHttpServer, OnlyGetOfMetricsIsAnswered) {
    const auto text = [] { return std::string("tessarin_connected 1\n"); };
    const struct {
        const char* method;
        const char* url;
        unsigned status;
    } rows[] = {
        {"GET", "/metrics", 200}, {"HEAD", "/metrics", 405},  {"POST", "/metrics", 405}, {"PUT", "/metrics", 405},
        {"GET", "/", 404},        {"GET", "/metrics/", 404}, {"GET", "/metricsx", 404}, {"DELETE", "/x", 404},
    };
    for (const auto& row : rows) {
        const auto answer = linux_platform::MetricsHttpServer::AnswerFor(row.method, row.url, text);
        EXPECT_EQ(answer.status, row.status) << row.method << " " << row.url;
        EXPECT_EQ(answer.body == "tessarin_connected 1\n", row.status == 200) << row.method << " " << row.url;
    }
}

TEST(PublicFile, TheFileIsReplacedWholeAndReadableByAll) {
    TempFolder folder;
    const std::string path = folder.path + "/tessarin.prom";
    const mode_t before = umask(077);
    std::string reason;
    ASSERT_TRUE(linux_platform::ReplacePublicFile(path, "first\n", reason)) << reason;
    ASSERT_TRUE(linux_platform::ReplacePublicFile(path, "second\n", reason)) << reason;
    umask(before);
    EXPECT_EQ(Read(path), "second\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Nothing left beside it (the collector would read a stray .prom file too).
    EXPECT_EQ(std::system(("test $(ls -A '" + folder.path + "' | wc -l) -eq 1").c_str()), 0);
    // A folder that is not there: the reason, no file.
    EXPECT_FALSE(linux_platform::ReplacePublicFile(folder.path + "/none/t.prom", "x", reason));
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
}

TEST(InstanceProbe, AnFlockOnTheFileIsSeenAndGoneWithItsHolder) {
    TempFolder folder;
    const std::string path = folder.path + "/Internet Tessarin V2.0.lock";
    EXPECT_FALSE(linux_platform::FlockHeld(path));  // no file
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(linux_platform::FlockHeld(path));
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(linux_platform::FlockHeld(path));
    // The probe took nothing: the lock is still to be had by its holder alone.
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    close(fd);
    EXPECT_FALSE(linux_platform::FlockHeld(path));
}

TEST(InstanceProbe, OnlyARegularFileOfAStatusFilesSizeIsRead) {
    TempFolder folder;
    const std::string path = folder.path + "/tessarin.status";
    std::string text, problem;
    EXPECT_FALSE(linux_platform::ReadStatusFile(path, text, problem));  // none
    EXPECT_EQ(problem, "");
    std::ofstream(path) << "connected=1\n";
    EXPECT_TRUE(linux_platform::ReadStatusFile(path, text, problem));
    EXPECT_EQ(text, "connected=1\n");
    EXPECT_EQ(problem, "");
    // A FIFO in its place, with no writer: told at once, not waited on.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(linux_platform::ReadStatusFile(path, text, problem));
    EXPECT_EQ(problem, path + ": not a regular file");
    const std::string folderPath = folder.path + "/folder";
    ASSERT_EQ(mkdir(folderPath.c_str(), 0700), 0);
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(folderPath, text, problem));
    EXPECT_EQ(problem, folderPath + ": not a regular file");
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile("/dev/zero", text, problem));
    EXPECT_EQ(problem, "/dev/zero: not a regular file");
    // A symbolic link is not followed; a file too large is not read.
    const std::string link = folder.path + "/link", large = folder.path + "/large";
    std::ofstream(large) << std::string(linux_platform::kMostStatusFileBytes + 1, 'x');
    ASSERT_EQ(symlink(large.c_str(), link.c_str()), 0);
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(link, text, problem));
    EXPECT_NE(problem.find("Too many levels of symbolic links"), std::string::npos) << problem;
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(large, text, problem));
    EXPECT_EQ(problem, large + ": too large for a status file");
}

TEST(InstanceProbe, TheKernelsLockTableIsReadByDeviceAndInode) {
    const std::string table =
        "1: POSIX  ADVISORY  WRITE 100 08:01:1234 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 200 103:02:5678 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 201 08:01:9999 0 EOF\n";
    EXPECT_TRUE(linux_platform::LocksHoldFlockOn(table, makedev(0x103, 0x02), 5678));
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(0x103, 0x03), 5678));  // another device
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(8, 1), 1234));         // a POSIX lock
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(8, 1), 9999));         // a waiter holds nothing
}

}  // namespace
}  // namespace tessarin
