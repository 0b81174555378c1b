#include "platform/linux/file_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace tessarin::linux_platform {

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

std::string Reason() {
    return std::strerror(errno);
}

std::deque<std::string> NamesOf(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return names;
        start = slash + 1;
    }
}

// The text of the link open as `link` (O_PATH | O_NOFOLLOW): the very link whose owner was
// checked, not whatever the name holds by now.
bool ReadLink(int link, std::string& target) {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t n = readlinkat(link, "", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool ResolvePlace(const std::string& path, Place& place, std::string& reason) {
    if (path.empty()) {
        reason = std::strerror(ENOENT);
        return false;
    }
    auto root = [] { return UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    UniqueFd folder = path[0] == '/' ? root() : UniqueFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::deque<std::string> names = NamesOf(path);
    int links = 0;
    while (true) {
        if (!folder.Valid()) {
            reason = Reason();
            return false;
        }
        if (names.empty()) {
            place = {std::move(folder), "."};
            return true;
        }
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name.empty() || name == ".") continue;
        UniqueFd entry(openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!entry.Valid() || fstat(entry.Get(), &info) != 0) {
            if (errno == ENOENT && names.empty()) {  // a file not made yet
                place = {std::move(folder), name};
                return true;
            }
            reason = Reason();
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!TrustedOwner(info.st_uid)) {
                reason = kForeignLink;
                return false;
            }
            if (++links > kMaxLinks) {
                reason = std::strerror(ELOOP);
                return false;
            }
            std::string target;
            if (!ReadLink(entry.Get(), target)) {
                reason = Reason();
                return false;
            }
            if (target.empty()) {
                reason = std::strerror(ENOENT);
                return false;
            }
            if (target[0] == '/') folder = root();
            std::deque<std::string> spliced = NamesOf(target);
            names.insert(names.begin(), spliced.begin(), spliced.end());
            continue;
        }
        if (names.empty()) {
            place = {std::move(folder), name};
            return true;
        }
        if (!S_ISDIR(info.st_mode)) {
            reason = std::strerror(ENOTDIR);
            return false;
        }
        folder = std::move(entry);
    }
}

bool ResolveFolderOf(const std::string& path, Place& place, std::string& reason) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        reason = std::strerror(EISDIR);
        return false;
    }
    // "/." after the folder: the walk ends in the folder itself, whatever links led there.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!ResolvePlace(folder + "/.", place, reason)) return false;
    place.name = name;
    return true;
}

}  // namespace tessarin::linux_platform
