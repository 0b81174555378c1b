// Helper programs that flood or hang: what is read of them is bounded, and so is the wait, and
// a helper that runs out of time is ended with everything it started.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/child_process.h"

namespace tessarin::linux_platform {
namespace {

using namespace std::chrono_literals;

double SecondsOf(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HelperTest, EndlessOutputIsReadOnlyAsFarAsTheLimit) {
    // In a child with little memory, so that a reader without a limit fails the test rather
    // than the machine.
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        const rlimit memory{512u << 20, 512u << 20};
        setrlimit(RLIMIT_AS, &memory);
        HelperLimits limits;
        limits.output = 10000;
        std::string output;
        RunHelper({"/usr/bin/yes", "running"}, &output, limits);
        _exit(output.size() == 10000 && output.rfind("running\nrunning\n", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(HelperTest, AnAnswerAndTheExitStatusComeThrough) {
    std::string output;
    EXPECT_EQ(RunHelper({"/bin/sh", "-c", "echo running; exit 3"}, &output), 3);
    EXPECT_EQ(output, "running\n");
    EXPECT_EQ(RunHelper({"/nonexistent/helper"}, &output), -1);
}

TEST(HelperTest, AHelperOutOfTimeIsEndedWithWhatItStarted) {
    HelperLimits limits;
    limits.time = 500ms;
    std::string output;
    int status = 0;
    // It starts a child of its own, says which, and waits for it.
    const double seconds = SecondsOf([&] {
        status = RunHelper({"/bin/sh", "-c", "sleep 300 & echo $!; wait"}, &output, limits);
    });
    EXPECT_EQ(status, -1);
    EXPECT_LT(seconds, 5.0);
    const pid_t sleeper = static_cast<pid_t>(std::stol(output));
    ASSERT_GT(sleeper, 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // Ended, and reaped by whoever inherited it (or still a zombie).
        std::string state;
        if (FILE* stat = std::fopen(("/proc/" + std::to_string(sleeper) + "/stat").c_str(), "r")) {
            char line[512] = {};
            std::fgets(line, sizeof line, stat);
            std::fclose(stat);
            const std::string text(line);
            const auto close = text.rfind(')');
            state = close != std::string::npos && close + 2 < text.size() ? text.substr(close + 2, 1) : "";
        }
        gone = state.empty() || state == "Z";
        if (!gone) usleep(20 * 1000);
    }
    EXPECT_TRUE(gone) << "the helper's child " << sleeper << " still runs";
    if (!gone) kill(sleeper, SIGKILL);
}

TEST(HelperTest, AnExitingHelperIsNotHeldByAChildThatKeepsItsOutput) {
    // The way a dialer leaves a daemon behind: the answer is taken when the helper exits.
    std::string output;
    int status = 0;
    const double seconds = SecondsOf([&] {
        status = RunHelper({"/bin/sh", "-c", "echo up; sleep 3 & exit 0"}, &output);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "up\n");
    EXPECT_LT(seconds, 2.5);
}

TEST(HelperTest, AnOutputKeptInMemoryTakesErrorsAndSparesTheWritersLeftBehind) {
    // A dialer's way: words on both outputs, a daemon that writes after the helper ended, and
    // more than the answer can hold.
    char folder[] = "/tmp/tessarin-helper-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string wrote = std::string(folder) + "/wrote";
    HelperLimits limits;
    limits.withErrors = true;
    limits.outlivedOutput = true;
    limits.output = 64;
    std::string output;
    const int status = RunHelper({"/bin/sh", "-c",
                                  "echo out; echo err >&2; (sleep 0.3; echo late && touch " + wrote +
                                      ") & exit 3"},
                                 &output, limits);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(output, "out\nerr\n");
    // The late writer's echo goes through: nobody kills it with SIGPIPE.
    bool written = false;
    for (int i = 0; i < 250 && !written; ++i) {
        written = access(wrote.c_str(), F_OK) == 0;
        if (!written) usleep(20 * 1000);
    }
    EXPECT_TRUE(written);

    // A write past the size fails as a whole, and the run goes on to the helper's end.
    std::string flood;
    EXPECT_EQ(RunHelper({"/bin/sh", "-c", "echo first; yes | head -c 100000; exit 0"}, &flood, limits), 0);
    EXPECT_LE(flood.size(), 64u);
    EXPECT_EQ(flood.substr(0, 6), "first\n");
    std::system(("rm -rf " + std::string(folder)).c_str());
}

TEST(HelperTest, TheInputComesThroughWholeAndAHelperThatDoesNotReadItIsNoFault) {
    // Far more than a socket buffer holds, every byte value, while the wait runs.
    std::string input;
    for (int i = 0; i < 3 << 20; ++i) input += static_cast<char>(i * 7 % 256);
    HelperLimits limits;
    limits.output = input.size() + 1;
    std::string output;
    EXPECT_EQ(RunHelperWithInput({"/bin/cat"}, input, &output, limits), 0);
    EXPECT_TRUE(output == input) << output.size() << " of " << input.size() << " bytes came back";
    // One that ends without reading: the test program has not ignored SIGPIPE, and lives on.
    output.clear();
    const double seconds = SecondsOf([&] {
        EXPECT_EQ(RunHelperWithInput({"/bin/sh", "-c", "exec 0<&-; echo done"}, input, &output), 0);
    });
    EXPECT_EQ(output, "done\n");
    EXPECT_LT(seconds, 2.0);
}

bool IsGone(pid_t process) {
    // Ended, and reaped by whoever inherited it (or still a zombie).
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (!stat || close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') return true;
        usleep(20 * 1000);
    }
    return false;
}

// A helper stopped by its callback (the window closed during a dial): it is told to stop
// first, then killed with what it started if it does not; the run never reads as success.
struct StopCase {
    const char* name;
    const char* script;      // $1: the marker file written when SIGTERM arrives
    bool marksTermination;   // the helper saw SIGTERM and ended by itself
};

class HelperStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(HelperStopTest, TheCallbackStopsTheHelperAndWhatItStarted) {
    char folder[] = "/tmp/tessarin-helper-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string marker = std::string(folder) + "/terminated";
    HelperLimits limits;
    limits.time = 60s;
    limits.grace = 300ms;
    int calls = 0;
    const auto stopAt = std::chrono::steady_clock::now() + 300ms;
    limits.whileWaiting = [&] {
        ++calls;
        return std::chrono::steady_clock::now() < stopAt;
    };
    std::string output;
    int status = 0;
    const double seconds = SecondsOf([&] {
        status = RunHelper({"/bin/sh", "-c", GetParam().script, "helper", marker}, &output, limits);
    });
    EXPECT_EQ(status, -1);
    EXPECT_LT(seconds, 10.0);  // not the minute of its time limit
    EXPECT_GT(calls, 1);
    EXPECT_EQ(access(marker.c_str(), F_OK) == 0, GetParam().marksTermination);
    std::istringstream started(output);
    pid_t sleeper = 0;
    started >> sleeper;
    ASSERT_GT(sleeper, 0) << output;
    EXPECT_TRUE(IsGone(sleeper)) << "the helper's child " << sleeper << " still runs";
    kill(sleeper, SIGKILL);
    unlink(marker.c_str());
    rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HelperStopTest,
    ::testing::Values(
        // Ends on SIGTERM after writing its marker; its child (no handler) ends with the group.
        StopCase{"EndsWhenTold", "trap 'touch \"$1\"; exit 5' TERM; sleep 300 & echo $!; wait", true},
        // Ignores SIGTERM: the group is killed after the grace.
        StopCase{"IgnoresBeingTold", "trap '' TERM; sleep 300 & echo $!; while :; do wait; done", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperTest, ACallbackThatNeverStopsLeavesTheAnswerAlone) {
    HelperLimits limits;
    int calls = 0;
    limits.whileWaiting = [&] { return ++calls > 0; };
    std::string output;
    EXPECT_EQ(RunHelper({"/bin/sh", "-c", "sleep 0.2; echo done; exit 4"}, &output, limits), 4);
    EXPECT_EQ(output, "done\n");
    EXPECT_GT(calls, 1);
}

// Waits for a file a helper writes, and answers its first number.
pid_t PidFrom(const std::string& file) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        usleep(10 * 1000);
    }
    return 0;
}

// The program goes without ending its wait: killed outright, or by an _exit from inside the
// wait's callback (the display went away during a dial). No helper is left running.
struct ProgramEnd {
    const char* name;
    const char* script;  // $1: the file the helper tells the pid to watch in
    bool killedFromOutside;
};

class HelperOutlivingTest : public ::testing::TestWithParam<ProgramEnd> {};

TEST_P(HelperOutlivingTest, NoHelperOutlivesTheProgram) {
    char folder[] = "/tmp/tessarin-helper-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string told = std::string(folder) + "/pid";
    const ProgramEnd& end = GetParam();
    const pid_t program = fork();
    if (program == 0) {
        alarm(30);
        HelperLimits limits;
        limits.time = 60s;
        if (!end.killedFromOutside) {
            limits.whileWaiting = [&] {
                if (access(told.c_str(), F_OK) == 0) {
                    KillRunningHelpers();
                    _exit(0);
                }
                return true;
            };
        }
        RunHelper({"/bin/sh", "-c", end.script, "helper", told}, nullptr, limits);
        _exit(1);
    }
    const pid_t helper = PidFrom(told);
    ASSERT_GT(helper, 0);
    if (end.killedFromOutside) kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(IsGone(helper)) << "the helper " << helper << " still runs";
    kill(helper, SIGKILL);
    unlink(told.c_str());
    rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HelperOutlivingTest,
    ::testing::Values(
        // The helper itself (a dial that hangs) when the program is killed: the kernel ends it.
        ProgramEnd{"Killed", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 300", true},
        // What the helper started, when the program ends from inside the wait.
        ProgramEnd{"EndedInsideTheWait", "sleep 300 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperTest, AHelperGetsTheDefaultForTheSignalsTheProgramIgnores) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGPIPE, &ignored, &before);
    std::string output;
    // The helper's own view of itself; the number is a hexadecimal mask, bit n-1 for signal n.
    const int status = RunHelper({"/bin/grep", "^SigIgn:", "/proc/self/status"}, &output);
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_EQ(status, 0) << output;
    const unsigned long long mask = std::stoull(output.substr(output.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << output;
}

}  // namespace
}  // namespace tessarin::linux_platform
