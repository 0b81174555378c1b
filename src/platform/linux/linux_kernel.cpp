#include "platform/linux/linux_kernel.h"

#include "platform/linux/unique_fd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kErrorAccessDenied = 5;

// Why `path` is no folder of `uid`'s own (empty when it is one): it must be a real folder, not
// a link to one, belong to `uid`, and give other users none of the rights in `othersMayNot`.
std::string FolderProblem(const std::string& path, uid_t uid, mode_t othersMayNot) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (info.st_uid != uid) return path + " belongs to another user";
    if ((info.st_mode & othersMayNot) != 0) return path + " is open to other users";
    return {};
}

// `path`, made with mode 0700 when missing, as a folder of `uid`'s own.
std::string MakeFolder(const std::string& path, uid_t uid, mode_t othersMayNot) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return path + ": " + std::strerror(errno);
    return FolderProblem(path, uid, othersMayNot);
}

// The home the user database names, not $HOME: the folder must not depend on the environment.
std::string HomeOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

RuntimeFolder ChooseRuntimeFolder(uid_t uid, const std::string& run, const std::string& home) {
    // Nothing here lives in a folder that other users can write (a shared /tmp): there anyone
    // could make the name first, and the lock and the record would be theirs to hold or forge.
    if (uid == 0) {
        const std::string folder = run + "/tessarin";
        std::string problem = MakeFolder(folder, 0, 0077);
        if (!problem.empty()) return {{}, problem};
        return {folder, {}};
    }
    const std::string session = run + "/user/" + std::to_string(uid);
    if (FolderProblem(session, uid, 0022).empty()) return {session, {}};
    // No login session (cron, su, a service of its own): a private folder in the home.
    if (home.empty() || home.front() != '/') return {{}, "no home folder for user " + std::to_string(uid)};
    const std::string local = home + "/.local";
    const std::string state = local + "/state";
    const std::string folder = state + "/tessarin";
    std::string problem = FolderProblem(home, uid, 0022);
    if (problem.empty()) problem = MakeFolder(local, uid, 0022);
    if (problem.empty()) problem = MakeFolder(state, uid, 0022);
    if (problem.empty()) problem = MakeFolder(folder, uid, 0077);
    if (!problem.empty()) return {{}, problem};
    return {folder, {}};
}

RuntimeFolder FindRuntimeFolder() {
    const uid_t uid = geteuid();
    return ChooseRuntimeFolder(uid, "/run", uid == 0 ? std::string() : HomeOf(uid));
}

std::string RuntimeDirectory() {
    return FindRuntimeFolder().path;
}

Handle LinuxKernel::CreateMutexA(bool /*initialOwner*/, const std::string& name) {
    lastErrorDetail_.clear();
    if (name.empty() || name.find('/') != std::string::npos) {
        lastError_ = kErrorAccessDenied;
        return 0;
    }
    const RuntimeFolder folder = FindRuntimeFolder();
    if (folder.path.empty()) {
        lastError_ = kErrorInstanceLockUnavailable;
        lastErrorDetail_ = folder.problem;
        return 0;
    }
    const std::string path = folder.path + "/" + name + ".lock";
    // Close-on-exec: a child such as a dialer must never inherit the instance marker.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        lastError_ = kErrorInstanceLockUnavailable;
        lastErrorDetail_ = path + ": " + std::strerror(errno);
        return 0;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
        lastError_ = kErrorSuccess;
    } else if (errno == EWOULDBLOCK) {
        // Another process holds it. As on Windows, the caller still gets a handle to the
        // existing object.
        lastError_ = kErrorAlreadyExists;
    } else {
        lastError_ = kErrorInstanceLockUnavailable;
        lastErrorDetail_ = path + ": " + std::strerror(errno);
        return 0;
    }
    return static_cast<Handle>(fd.Release()) + 1;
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

bool LinuxKernel::SetCurrentDirectoryA(const std::string& folder, std::string& reason) {
    if (chdir(folder.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

}  // namespace tessarin::linux_platform
