#include "platform/linux/linux_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessarin::linux_platform {

namespace {

std::string Reason() {
    return std::strerror(errno);
}

// Writes every byte, across short writes and interruptions; errno tells why when it fails.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t last = path.find_last_of('/');
    if (last == std::string::npos) return ".";
    return last == 0 ? "/" : path.substr(0, last);
}

// A FIFO, socket or device where a file of bytes belongs.
constexpr const char* kNotRegular = "Not a regular file";
// What a save puts next to the file until it is renamed into place (mkostemp fills the Xs).
constexpr const char kTemporarySuffix[] = ".new-XXXXXX";

}  // namespace

bool LinuxFiles::FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool LinuxFiles::IsWritableFolder(const std::string& folder) {
    return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

std::string LinuxFiles::UserConfigFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        base = std::string(user->pw_dir) + "/.config";
    } else {
        return {};
    }
    mkdir(base.c_str(), 0700);
    const std::string folder = base + "/tessarin";
    // Private: the file in it holds the FTP password.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return folder + "/";
}

bool LinuxFiles::ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer forever. What is not a
    // regular file is refused before a byte is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == ENXIO ? kNotRegular : Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNotRegular;
        close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = Reason();
            close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (close(fd) != 0) {
        reason = Reason();
        return false;
    }
    return true;
}

bool LinuxFiles::WriteWholeFile(const std::string& path, const std::string& bytes,
                                std::string& reason) {
    // Nothing waits for a reader of a FIFO either: without one the open fails at once.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = errno == ENXIO ? kNotRegular : Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = kNotRegular;
        close(fd);
        return false;
    }
    if (ftruncate(fd, 0) != 0 || !WriteAll(fd, bytes)) {
        reason = Reason();
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        reason = Reason();
        return false;
    }
    return true;
}

std::string FinalTarget(const std::string& path) {
    std::string current = path;
    // As many links as the kernel itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return current;
        const std::string link(target.data(), static_cast<std::size_t>(n));
        current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
    }
    return current;
}

namespace {

// The whole file written anew where it stands, for a folder that takes no new file: not one
// step, but the only way left to keep the user's file current.
bool WriteInPlace(const std::string& path, const std::string& bytes, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reason = Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = kNotRegular;
        close(fd);
        return false;
    }
    // Private from here on, as a replaced file would be; a file of another owner keeps its
    // mode (the call fails, on purpose unchecked).
    fchmod(fd, 0600);
    // Written over from the start and cut after: a full disk leaves the old bytes past the
    // point reached rather than an empty file.
    if (!WriteAll(fd, bytes) || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
        reason = Reason();
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        reason = Reason();
        return false;
    }
    return true;
}

}  // namespace

bool LinuxFiles::ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) {
    // A link stays a link: the file it leads to is the one replaced, next to itself.
    const std::string target = FinalTarget(path);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        reason = S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : kNotRegular;
        return false;
    }
    std::vector<char> temp(target.begin(), target.end());
    temp.insert(temp.end(), kTemporarySuffix, kTemporarySuffix + std::strlen(kTemporarySuffix));
    temp.push_back('\0');
    // mkostemp creates the file with mode 0600, so the password in it is never readable by
    // others, not even for a moment.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new file (read-only for us): an existing file is written in
        // place.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            return WriteInPlace(target, bytes, reason);
        }
        reason = Reason();
        return false;
    }
    auto fail = [&] {
        reason = Reason();
        close(fd);
        unlink(temp.data());
        return false;
    };
    if (!WriteAll(fd, bytes) || fsync(fd) != 0) return fail();
    if (close(fd) != 0) {
        reason = Reason();
        unlink(temp.data());
        return false;
    }
    if (rename(temp.data(), target.c_str()) != 0) {
        reason = Reason();
        unlink(temp.data());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void LinuxFiles::RemoveLeftoverTemporaries(const std::string& path) {
    const std::string target = FinalTarget(path);
    const std::size_t slash = target.find_last_of('/');
    const std::string stem = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".new-";
    DIR* folder = opendir(FolderOf(target).c_str());
    if (folder == nullptr) return;
    const std::size_t randomPart = std::strlen(kTemporarySuffix) - std::strlen(".new-");
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != stem.size() + randomPart || name.compare(0, stem.size(), stem) != 0) continue;
        // Only what this user's save made: a regular file of ours, never a link.
        struct stat info {};
        if (fstatat(dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid()) {
            continue;
        }
        unlinkat(dirfd(folder), name.c_str(), 0);
    }
    closedir(folder);
}

}  // namespace tessarin::linux_platform
