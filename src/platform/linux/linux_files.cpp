#include "platform/linux/linux_files.h"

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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = Reason();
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
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = Reason();
        return false;
    }
    if (!WriteAll(fd, bytes)) {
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

bool LinuxFiles::ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) {
    std::vector<char> temp(path.begin(), path.end());
    const std::string suffix = ".new-XXXXXX";
    temp.insert(temp.end(), suffix.begin(), suffix.end());
    temp.push_back('\0');
    // mkostemp creates the file with mode 0600, so the password in it is never readable by
    // others, not even for a moment.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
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
    if (rename(temp.data(), path.c_str()) != 0) {
        reason = Reason();
        unlink(temp.data());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace tessarin::linux_platform
