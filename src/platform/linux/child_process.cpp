#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/scope_exit.h"

extern char** environ;

namespace tessarin::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what the pipe holds now into `output`, up to `limit` bytes in all. False once the pipe
// is done with: its end reached, an error, or the limit met.
bool ReadAvailable(int fd, std::string& output, std::size_t limit) {
    char buffer[4096];
    while (true) {
        const std::size_t room = limit - output.size();
        if (room == 0) return false;
        const ssize_t n = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

namespace {

// The process groups of the helpers running now (RunHelper may be entered again from inside
// a wait's callback), for the ways out that leave no time for RunHelper's own end.
std::vector<pid_t> runningGroups;

// The descriptor as `target`, open across exec (dup2 leaves one that is already there as it is).
bool MoveTo(int fd, int target) {
    if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartInChild(pid_t parent, char* const* argv, int inputFd, int outputFd, bool withErrors,
                               int reportFd) {
    // Its own group, so that ending it ends what it starts. The parent sets it too, so the
    // group exists whichever of the two comes first.
    setpgid(0, 0);
    // Ended with the program whatever way the program goes (a crash, SIGKILL). A program that
    // died before this line was reached left the child to another parent: it goes at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // The program ignores SIGPIPE for its log; a helper gets the default back, and no
    // blocked signals.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!MoveTo(inputFd, STDIN_FILENO) || (outputFd >= 0 && !MoveTo(outputFd, STDOUT_FILENO))) _exit(127);
    if (outputFd >= 0 && withErrors && dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) _exit(127);
    execve(argv[0], argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(reportFd, &error, sizeof error);
    _exit(127);
}

// Starts the helper, its standard input `inputFd` (or /dev/null when -1); answers its pid, or
// -1 when it could not be started (exec failed too).
pid_t StartHelper(const std::vector<std::string>& argv, int inputFd, int outputFd, bool withErrors) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int input = inputFd >= 0 ? fcntl(inputFd, F_DUPFD_CLOEXEC, 0) : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) return -1;
    // Closed by a successful exec; what comes through it is the errno of a failed one.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(input);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) StartInChild(parent, args.data(), input, outputFd, withErrors, report[1]);
    close(input);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    setpgid(child, child);
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return child;
}

// Hands the helper what is left of its input as far as it takes it now. False once the input is
// done with: all of it sent, or the helper no longer reads (it ended or closed its end).
bool SendAvailable(int fd, const std::string& input, std::size_t& sent) {
    while (sent < input.size()) {
        // A socket, not a pipe: MSG_NOSIGNAL, so a helper that went away is an answer, not a
        // SIGPIPE to a program that has not ignored it.
        const ssize_t n = send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

// A memory file of `size` bytes that cannot grow: a write past its end fails whole (EPERM) instead of
// blocking or raising a signal. Its offset, shared with the helper's descriptor, tells how much
// was written.
int SizedOutputFile(std::size_t size) {
    const int fd = memfd_create("helper-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the helper wrote into SizedOutputFile's file.
void ReadOutputFile(int fd, std::string& output) {
    const off_t written = lseek(fd, 0, SEEK_CUR);
    if (written <= 0) return;
    output.resize(static_cast<std::size_t>(written));
    const ssize_t n = pread(fd, output.data(), output.size(), 0);
    output.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

int Run(const std::vector<std::string>& argv, const std::string* input, std::string* output,
        const HelperLimits& limits) {
    if (argv.empty()) return -1;

    int pipeEnds[2] = {-1, -1};
    if (output != nullptr && limits.outlivedOutput) {
        pipeEnds[1] = SizedOutputFile(limits.output);
        if (pipeEnds[1] < 0) return -1;
        pipeEnds[0] = fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, 0);
        if (pipeEnds[0] < 0) {
            close(pipeEnds[1]);
            return -1;
        }
    } else if (output != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    int inputEnds[2] = {-1, -1};
    if (input != nullptr && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputEnds) != 0) {
        if (output != nullptr) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        return -1;
    }
    const pid_t child = StartHelper(argv, inputEnds[1], output != nullptr ? pipeEnds[1] : -1, limits.withErrors);
    if (output != nullptr) close(pipeEnds[1]);
    if (input != nullptr) close(inputEnds[1]);
    if (child < 0) {
        if (output != nullptr) close(pipeEnds[0]);
        if (input != nullptr) close(inputEnds[0]);
        return -1;
    }
    runningGroups.push_back(child);
    // Readable once the helper has exited; without it (a kernel before 5.3) the wait polls.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    // The memory file is read once the helper has ended, the pipe while it runs.
    int outputFile = output != nullptr && limits.outlivedOutput ? pipeEnds[0] : -1;
    int reading = output != nullptr && !limits.outlivedOutput ? pipeEnds[0] : -1;
    // Closed once all is sent: the helper reads to the end of its input.
    int writing = input != nullptr ? inputEnds[0] : -1;
    std::size_t sent = 0;
    bool ended = false;
    // On every way out that did not see the helper end (out of time, told to stop, a failed
    // wait, a callback that throws) its whole group goes, whatever the helper left there.
    ScopeExit release([&] {
        if (!ended) {
            kill(-child, SIGKILL);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        std::erase(runningGroups, child);
        if (reading >= 0) close(reading);
        if (outputFile >= 0) close(outputFile);
        if (writing >= 0) close(writing);
        if (exited >= 0) close(exited);
    });

    const Clock::time_point deadline = Clock::now() + limits.time;
    if (reading >= 0) fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
    if (writing >= 0 && !SendAvailable(writing, *input, sent)) {
        close(writing);
        writing = -1;
    }
    int status = 0;
    bool stopped = false;
    // With a callback the wait goes in slices of a few milliseconds, the callback between.
    constexpr int kSliceMilliseconds = 10;
    const bool sliced = static_cast<bool>(limits.whileWaiting);
    while (!ended) {
        // Asked first, with the helper already started: a close that came in during the start
        // stops it at once instead of leaving it to run.
        if (sliced && !limits.whileWaiting()) {
            stopped = true;
            break;
        }
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        if (sliced && left > kSliceMilliseconds) left = kSliceMilliseconds;
        pollfd watched[3];
        nfds_t count = 0;
        if (reading >= 0) watched[count++] = {reading, POLLIN, 0};
        if (writing >= 0) watched[count++] = {writing, POLLOUT, 0};
        if (exited >= 0) watched[count++] = {exited, POLLIN, 0};
        const int ready = poll(watched, count, exited >= 0 ? left : (left < 50 ? left : 50));
        if (ready < 0 && errno != EINTR) break;
        if (writing >= 0 && !SendAvailable(writing, *input, sent)) {
            close(writing);
            writing = -1;
        }
        if (reading >= 0 && !ReadAvailable(reading, *output, limits.output)) {
            // Done with the pipe: at its end, or as much read as an answer can need.
            close(reading);
            reading = -1;
        }
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) ended = true;
        else if (waited < 0 && errno != EINTR) break;
    }
    if (stopped) {
        // Told to stop: the helper may first undo what it began (pppd hangs up the line).
        // Its exit is only looked at, not reaped, so that its group cannot be another's yet.
        kill(-child, SIGTERM);
        const Clock::time_point graceEnd = Clock::now() + limits.grace;
        while (true) {
            siginfo_t info{};
            const int looked = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((looked == 0 && info.si_pid == child) || (looked < 0 && errno != EINTR)) break;
            const int left = MillisecondsLeft(graceEnd);
            if (left == 0) break;
            if (exited >= 0) {
                pollfd watched{exited, POLLIN, 0};
                poll(&watched, 1, left);
            } else {
                usleep(5000);
            }
        }
    }
    if (ended && reading >= 0) {
        // What the helper wrote just before it ended; a child it left behind may keep the pipe
        // open, so nothing more is waited for.
        ReadAvailable(reading, *output, limits.output);
    }
    if (outputFile >= 0) ReadOutputFile(outputFile, *output);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;  // a stopped helper never "ended"
}

}  // namespace

void KillRunningHelpers() {
    for (const pid_t group : runningGroups) kill(-group, SIGKILL);
}

int RunHelper(const std::vector<std::string>& argv, std::string* output, const HelperLimits& limits) {
    return Run(argv, nullptr, output, limits);
}

int RunHelperWithInput(const std::vector<std::string>& argv, const std::string& input, std::string* output,
                       const HelperLimits& limits) {
    return Run(argv, &input, output, limits);
}

}  // namespace tessarin::linux_platform
