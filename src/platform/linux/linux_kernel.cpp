#include "platform/linux/linux_kernel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorAccessDenied = 5;

bool IsPrivateDirectory(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0077) == 0;
}

}  // namespace

std::string RuntimeDirectory() {
    // Never from the environment: two copies started with different XDG_RUNTIME_DIR (or none)
    // must still meet at the same lock file.
    const uid_t uid = geteuid();
    const std::string run = "/run/user/" + std::to_string(uid);
    struct stat info {};
    if (lstat(run.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) return run;
    // /tmp is shared: take the folder only if it is ours alone, never one that someone else
    // put there (or a link to one).
    const std::string fallback = "/tmp/tessarin-" + std::to_string(uid);
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateDirectory(fallback) ? fallback : std::string();
}

Handle LinuxKernel::CreateMutexA(bool /*initialOwner*/, const std::string& name) {
    const std::string folder = RuntimeDirectory();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        lastError_ = kErrorAccessDenied;
        return 0;
    }
    const std::string path = folder + "/" + name + ".lock";
    // Close-on-exec: a child such as a dialer must never inherit the instance marker.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lastError_ = kErrorAccessDenied;
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lastError_ = kErrorSuccess;
    } else {
        // EWOULDBLOCK: another process holds it. As on Windows, the caller still gets a
        // handle to the existing object.
        lastError_ = errno == EWOULDBLOCK ? kErrorAlreadyExists : kErrorAccessDenied;
    }
    return static_cast<Handle>(fd) + 1;
}

bool LinuxKernel::CloseHandle(Handle handle) {
    if (handle == 0) return false;
    return close(static_cast<int>(handle - 1)) == 0;
}

void LinuxKernel::GetLocalTime(SystemTime& time) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(local.tm_sec);
    time.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

void LinuxKernel::Sleep(std::uint32_t milliseconds) {
    timespec wait {static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

std::string LinuxKernel::ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace tessarin::linux_platform
