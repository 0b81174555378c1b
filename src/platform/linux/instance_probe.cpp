#include "platform/linux/instance_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_kernel.h"
#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

bool LocksHoldFlockOn(const std::string& procLocks, dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234567 0 EOF": the device's major and minor in
    // hex, the inode in decimal. Lines of waiters ("1: -> FLOCK ...") hold nothing.
    std::size_t from = 0;
    while (from < procLocks.size()) {
        std::size_t end = procLocks.find('\n', from);
        if (end == std::string::npos) end = procLocks.size();
        const std::string line = procLocks.substr(from, end - from);
        from = end + 1;
        char kind[16] = {};
        unsigned major = 0, minor = 0;
        std::uintmax_t number = 0;
        long pid = 0;
        if (std::sscanf(line.c_str(), "%*[0-9]: %15s %*s %*s %ld %x:%x:%" SCNuMAX, kind, &pid, &major, &minor, &number) != 5) {
            continue;
        }
        if (std::strcmp(kind, "FLOCK") != 0) continue;
        if (major == ::major(device) && minor == ::minor(device) && number == static_cast<std::uintmax_t>(inode)) {
            return true;
        }
    }
    return false;
}

namespace {

bool ReadAll(const std::string& path, std::string& text, int& error) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > (1u << 20)) return true;  // /proc/locks, bounded
    }
}

}  // namespace

bool ReadStatusFile(const std::string& path, std::string& text, std::string& problem) {
    // Non-blocking: a FIFO put in the file's place must not hold the command up at the open.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        if (errno == ENOENT) return false;
        problem = path + ": " + std::strerror(errno);
        return true;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) {
        problem = path + ": " + std::strerror(errno);
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file";
        return true;
    }
    if (info.st_size > kMostStatusFileBytes) {
        problem = path + ": too large for a status file";
        return true;
    }
    char buffer[4096];
    text.clear();
    while (true) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = path + ": " + std::strerror(errno);
            return true;
        }
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kMostStatusFileBytes)) {
            problem = path + ": too large for a status file";  // it grew while it was read
            return true;
        }
    }
}

bool FlockHeld(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    std::string locks;
    int error = 0;
    if (!ReadAll("/proc/locks", locks, error)) return false;
    return LocksHoldFlockOn(locks, info.st_dev, info.st_ino);
}

RunningStatus ReadRunningStatus(const std::string& statusFileName, const std::string& lockName) {
    RunningStatus status;
    const RuntimeFolder folder = FindRuntimeFolder();
    if (folder.path.empty()) {
        status.present = true;
        status.problem = folder.problem;
        return status;
    }
    status.running = FlockHeld(folder.path + "/" + lockName + ".lock");
    status.present = ReadStatusFile(folder.path + "/" + statusFileName, status.text, status.problem);
    return status;
}

}  // namespace tessarin::linux_platform
