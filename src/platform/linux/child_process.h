#pragma once
// Running a helper program: argv only, never through a shell; standard input from /dev/null
// or from the bytes the caller hands over.
// Every helper is bounded: it gets a time limit, and of its standard output only as much is
// read as an answer can need, so a helper that hangs or floods cannot hold or exhaust the
// program. No helper outlives the program: it runs in a process group of its own, which is
// killed on every way out of the wait that did not see it end, and the kernel kills the
// helper itself (not what it started) when the program dies unannounced.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tessarin::linux_platform {

struct HelperLimits {
    // After this the helper's whole process group is killed (it runs in a group of its own).
    std::chrono::milliseconds time{std::chrono::seconds(10)};
    // Bytes of standard output kept; past them the pipe is closed (the helper gets SIGPIPE).
    std::size_t output = 64 * 1024;
    // Called every few milliseconds while the helper runs (a window kept alive meanwhile);
    // when it answers false the helper is stopped: SIGTERM to its group, SIGKILL after
    // `grace`, and the run answers -1.
    std::function<bool()> whileWaiting;
    std::chrono::milliseconds grace{1000};  // time for pppd to hang up; a close still ends well within 3 s
    // Its standard error is kept with its standard output (a dialer's messages, for the log).
    bool withErrors = false;
    // The helper may leave processes that keep its output open and write to it later (pppd's
    // daemon, the command of its `pty` option): the output goes to a memory file of
    // `output` bytes instead of a pipe, so that a late write or one past the size fails
    // quietly instead of killing its writer with SIGPIPE once the run has stopped reading.
    bool outlivedOutput = false;
};

// Runs the program and waits for it, at most `limits.time`. Answers its exit status, or -1
// when it could not be started, did not exit normally or ran out of time. When `output` is
// given it receives the standard output (at most `limits.output` bytes); otherwise the
// helper's standard output is the program's own.
int RunHelper(const std::vector<std::string>& argv, std::string* output = nullptr, const HelperLimits& limits = {});

// The same with `input` on the helper's standard input (a stream socket that ends after the
// last byte) instead of /dev/null: what a helper must not see on its command line or in its
// environment. The input is handed over while the wait runs, as far as the helper reads it;
// a helper that ends or closes its input early is no error of the run.
int RunHelperWithInput(const std::vector<std::string>& argv, const std::string& input, std::string* output,
                       const HelperLimits& limits = {});

// Kills the process groups of the helpers running now, for a way out of the program that
// leaves no time for the wait to end them (an _exit from inside the wait's callback).
void KillRunningHelpers();

}  // namespace tessarin::linux_platform
