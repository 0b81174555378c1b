// The record against what only a real process meets: a kill -9 in the middle of its writes, a
// file it may not write, a disk that is full. Linux only (fork, setuid, mount namespaces).
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "record_fixture.h"

namespace tessarin::testing {
namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string IntegrityCheck(const std::string& path) {
    SqliteDb db(path, OpenMode::ReadOnly);
    SqliteStatement check(db, "PRAGMA integrity_check");
    check.Step();
    return check.Text(0);
}

// A child that records minute after minute as fast as it can, telling the parent each minute
// it has committed, is killed at some moment of its work: the file opens, is whole, and holds
// every minute committed, and at most the one under way beyond.
TEST(RecordProcess, AKillLosesAtMostTheMinuteUnderWay) {
    for (int round = 0; round < 3; ++round) {
        TempFolder folder;
        const std::string path = folder.File(kHistoryFileName);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            FixedTimeZone zone(0);
            sim::SimUtcClock clock(kStart);
            sim::SimEventLog log;
            HistoryStore store(path, zone);
            HistoryRecorder recorder(store, clock, zone, log);
            recorder.ProgramStarted();
            recorder.ConnectionFound();
            for (std::int64_t minute = 1;; ++minute) {
                for (int second = 0; second < 60; ++second) {
                    recorder.PingOutcome("192.0.2.1", true, 20);
                    recorder.Traffic(1000, 100);
                    if (second % 3 == 2) recorder.BurstEnded();
                    clock.Advance(1000);
                    recorder.Heartbeat();
                }
                if (write(pipeFds[1], &minute, sizeof minute) != sizeof minute) _exit(1);
            }
        }
        close(pipeFds[1]);
        std::int64_t committed = 0;
        while (committed < 20 + round * 7) {
            ASSERT_EQ(read(pipeFds[0], &committed, sizeof committed), static_cast<ssize_t>(sizeof committed));
        }
        usleep(static_cast<useconds_t>(300 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (std::int64_t more; read(pipeFds[0], &more, sizeof more) == sizeof more;) committed = more;
        close(pipeFds[0]);

        EXPECT_EQ(IntegrityCheck(path), "ok");
        HistoryReader reader(path);
        const std::vector<SampleRow> minutes = reader.Samples(Span::Minute, 0, INT64_MAX);
        EXPECT_GE(static_cast<std::int64_t>(minutes.size()), committed);
        EXPECT_LE(static_cast<std::int64_t>(minutes.size()), committed + 1);
        for (const SampleRow& minute : minutes) EXPECT_EQ(minute.coveredMs, 60'000);
        // What the next run writes goes on from there.
        FixedTimeZone zone(0);
        sim::SimUtcClock clock(kStart + (committed + 5) * kMinuteMs);
        sim::SimEventLog log;
        HistoryStore store(path, zone);
        HistoryRecorder recorder(store, clock, zone, log);
        recorder.ProgramStarted();
        recorder.ProgramEnded(ProgramEnd::Close);
        EXPECT_TRUE(log.lines.empty());
    }
}

// Runs `scenario` in a child process and answers what it wrote to the pipe it is given.
template <typename Scenario>
std::string InChild(Scenario scenario, int& exitCode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        _exit(scenario(pipeFds[1]));
    }
    close(pipeFds[1]);
    std::string text = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

// Three minutes against the file: the log's lines go to `out`; the exit code says whether
// the record still found writes failing at the end.
int RecordThreeMinutes(const std::string& path, int out) {
    FixedTimeZone zone(0);
    sim::SimUtcClock clock(kStart + kDayMs);
    sim::SimEventLog log;
    HistoryStore store(path, zone);
    HistoryRecorder recorder(store, clock, zone, log);
    recorder.ProgramStarted();
    recorder.ConnectionFound();
    for (int second = 0; second < 180; ++second) {
        recorder.PingOutcome("192.0.2.1", true, 20);
        recorder.BurstEnded();
        clock.Advance(1000);
        recorder.Heartbeat();
    }
    for (const std::string& line : log.lines) {
        const std::string text = line + "\n";
        if (write(out, text.data(), text.size()) < 0) return 3;
    }
    return recorder.WriteFailing() ? 1 : 0;
}

TEST(RecordProcess, AReadOnlyFileCostsOneLineAndStaysAsItWas) {
    TempFolder folder;
    const std::string path = folder.File(kHistoryFileName);
    {
        FixedTimeZone zone(0);
        sim::SimUtcClock clock(kStart);
        sim::SimEventLog log;
        HistoryStore store(path, zone);
        HistoryRecorder recorder(store, clock, zone, log);
        recorder.ProgramStarted();
        recorder.ProgramEnded(ProgramEnd::Close);
    }
    const std::string before = FileBytes(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
    int exitCode = -1;
    const std::string lines = InChild(
        [&](int out) {
            // Root writes whatever the modes say: the scenario runs as nobody then.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 4;
            return RecordThreeMinutes(path, out);
        },
        exitCode);
    chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_EQ(lines.rfind("History: cannot write '" + path + "': ", 0), 0u) << lines;
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".2025-03-04"));
}

TEST(RecordProcess, AFullDiskCostsOneLineAndWhatWasWrittenStaysWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a small file system of its own";
    TempFolder folder;
    const std::string mountPoint = folder.File("small");
    std::filesystem::create_directories(mountPoint);
    const std::string path = mountPoint + "/" + kHistoryFileName;
    int exitCode = -1;
    const std::string lines = InChild(
        [&](int out) {
            // A mount namespace of the child's own, so the file system goes with it.
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=160k") != 0) {
                return 5;
            }
            // Fill the disk with the record's own rows: a day of minutes with long answers.
            FixedTimeZone zone(0);
            sim::SimUtcClock clock(kStart);
            sim::SimEventLog log;
            HistoryStore store(path, zone);
            HistoryRecorder recorder(store, clock, zone, log);
            recorder.ProgramStarted();
            for (int minute = 0; minute < 600; ++minute) {
                recorder.UploadBegun("ftp.example.org");
                recorder.UploadEnded("ftp.example.org", UploadOutcome::Failed, std::string(900, 'x'));
                clock.Advance(kMinuteMs);
                recorder.Heartbeat();
            }
            const bool failing = recorder.WriteFailing();
            for (const std::string& line : log.lines) {
                const std::string text = line + "\n";
                if (write(out, text.data(), text.size()) < 0) return 3;
            }
            store.Close();
            try {
                const std::string check = IntegrityCheck(path);
                if (check != "ok") return 6;
            } catch (const SqliteError&) {
                return 7;
            }
            return failing ? 1 : 0;
        },
        exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("History: cannot write '" + path + "': "), std::string::npos) << lines;
    EXPECT_NE(lines.find("full"), std::string::npos) << lines;
}

}  // namespace
}  // namespace tessarin::testing
