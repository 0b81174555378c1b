#pragma once
// What the benchmarks share: running a program and timing it, network namespaces of their
// own (made here, removed on every way out), and stand-ins for the parts of the platform that
// a measurement must not reach (the window, the FTP server, the dialers).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internet.h"
#include "platform/linux/linux_internet.h"
#include "platform/main_view.h"

extern char** environ;

namespace tessarin::bench {

inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Runs the program with its output to `outputPath` and waits for it: the wall time in seconds,
// negative when it could not be run or did not exit with 0. No shell in between, so the time
// is the program's own start, work and exit.
inline double TimedRun(const std::vector<std::string>& argv, const char* outputPath = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Namespaces of this process, removed when it goes, and this process's way back to the one
// it started in.
class Lab {
public:
    Lab() { original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC); }
    ~Lab() {
        Leave();
        if (original_ >= 0) close(original_);
        for (const auto& name : namespaces_) Shell("ip netns delete " + name + " 2>/dev/null");
    }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    static bool Root() { return geteuid() == 0; }

    std::string Add(const char* stem) {
        const std::string name = std::string(stem) + "-" + std::to_string(getpid()) + "-" +
                                 std::to_string(namespaces_.size() + 1);
        if (Shell("ip netns add " + name) != 0) return {};
        namespaces_.push_back(name);
        Shell("ip -n " + name + " link set lo up");
        return name;
    }

    bool Ip(const std::string& ns, const std::string& arguments) {
        return Shell("ip -n " + ns + " " + arguments) == 0;
    }

    // Sockets opened from now on belong to `ns`.
    bool Enter(const std::string& ns) {
        const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }

    void Leave() {
        if (original_ >= 0) setns(original_, CLONE_NEWNET);
    }

private:
    int original_ = -1;
    std::vector<std::string> namespaces_;
};

// A window that shows nothing: painting belongs to the toolkit, not to the tick.
class NullView : public MainView {
public:
    void SetCaption(Caption, const std::string&) override {}
    void SetGaugeMaxValue(Gauge, std::uint32_t) override {}
    void SetGaugeProgress(Gauge, std::int64_t) override {}
    void SetStatusText(const std::string&) override {}
    void SetStatusHint(const std::string&) override {}
    void SetTimerInterval(std::uint32_t) override {}
    void SetTimerEnabled(bool enabled) override { enabled_ = enabled; }
    bool TimerEnabled() const override { return enabled_; }
    int PrimaryScreenWidth() const override { return 1024; }
    int OuterWidth() const override { return 176; }
    void MoveTo(int, int) override {}
    void HideOwnerWindow() override {}

private:
    bool enabled_ = false;
};

// The real connected state; a dial that is refused at once and an FTP client that fails
// at once, so no measurement runs a dialer or waits for a server.
class LocalInternet : public InternetFunctions {
public:
    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override {
        return real_.InternetGetConnectedState(flags, reserved);
    }
    std::uint32_t InternetDial(WindowHandle, const char*, std::uint32_t, std::uint32_t& connection,
                               std::uint32_t) override {
        connection = 0;
        return kErrorCannotFindPhonebookEntry;
    }
    Handle InternetOpenA(const char*, std::uint32_t, const char*, const char*, std::uint32_t) override {
        return 0;
    }
    Handle InternetConnectA(Handle, const char*, std::uint16_t, const char*, const char*, std::uint32_t,
                            std::uint32_t, std::uintptr_t) override {
        return 0;
    }
    bool FtpPutBytes(Handle, const std::string&, const char*, std::uint32_t, std::uintptr_t) override { return false; }
    bool InternetCloseHandle(Handle) override { return false; }

private:
    linux_platform::LinuxInternet real_;
};

}  // namespace tessarin::bench
