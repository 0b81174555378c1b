#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

int RunHelper(const std::vector<std::string>& argv, std::string* output, const HelperLimits& limits) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (output != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output != nullptr) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // A process group of its own, so that a time-out ends the helper's children too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output != nullptr) close(pipeEnds[1]);
    if (spawned != 0) {
        if (output != nullptr) close(pipeEnds[0]);
        return -1;
    }

    const Clock::time_point deadline = Clock::now() + limits.time;
    // Readable once the helper has exited; without it (a kernel before 5.3) the wait polls.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    int reading = -1;
    if (output != nullptr) {
        reading = pipeEnds[0];
        fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
    }
    int status = 0;
    bool ended = false;
    bool stopped = false;
    // With a callback the wait goes in slices of a few milliseconds, the callback between.
    constexpr int kSliceMilliseconds = 10;
    const bool sliced = static_cast<bool>(limits.whileWaiting);
    while (!ended) {
        if (sliced && !limits.whileWaiting()) {
            stopped = true;
            break;
        }
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        if (sliced && left > kSliceMilliseconds) left = kSliceMilliseconds;
        pollfd watched[2];
        nfds_t count = 0;
        if (reading >= 0) watched[count++] = {reading, POLLIN, 0};
        if (exited >= 0) watched[count++] = {exited, POLLIN, 0};
        const int ready = poll(watched, count, exited >= 0 ? left : (left < 50 ? left : 50));
        if (ready < 0 && errno != EINTR) break;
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
    if (!ended) {
        // Out of time or told to stop: the whole group goes, whatever the helper left there.
        kill(-child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (reading >= 0) {
        // What the helper wrote just before it ended; a child it left behind may keep the pipe
        // open, so nothing more is waited for.
        ReadAvailable(reading, *output, limits.output);
    }
    if (reading >= 0) close(reading);
    if (exited >= 0) close(exited);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;  // a stopped helper never "ended"
}

}  // namespace tessarin::linux_platform
