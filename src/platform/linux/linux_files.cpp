#include "platform/linux/linux_files.h"

#include "platform/linux/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace tessarin::linux_platform {

namespace {

std::string Reason() {
    return std::strerror(errno);
}

// A FIFO, socket or device where a file of bytes belongs.
constexpr const char* kNotRegular = "Not a regular file";
// A symbolic link that another user could have planted in a folder they can write.
constexpr const char* kForeignLink = "Refusing to follow a link owned by another user";
// What a save puts next to the file until it is renamed into place; six letters or digits
// take the place of the Xs.
constexpr const char kTemporarySuffix[] = ".new-XXXXXX";
// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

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

// Where a path's file lives: its folder, open, and the file's name in it ("." when the path
// names a folder). The name may not exist yet.
struct Place {
    UniqueFd folder;
    std::string name;
};

// Walks `path` one name at a time as the kernel would, but follows a symbolic link, in any
// position, only when it is this user's own or root's: a link another user put in a folder
// they can write would otherwise take our write (root's, for a service) to any file. Each step
// opens from the folder the previous one reached and each link is read from the link whose
// owner was checked, so nothing swapped in meanwhile is followed. The last name is no link
// when this answers; callers open it in the folder with O_NOFOLLOW.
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
            if (info.st_uid != geteuid() && info.st_uid != 0) {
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

// Closes a descriptor whose close answers for the bytes written.
bool CloseWritten(UniqueFd& fd, std::string& reason) {
    if (!fd.Close()) {
        reason = Reason();
        return false;
    }
    return true;
}

// A new file "NAME.new-XXXXXX" in the folder, made by us alone (O_EXCL) with mode 0600, so the
// password in it is never readable by others, not even for a moment. errno tells why on failure.
UniqueFd MakeTemporary(const Place& place, std::string& temporaryName) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t randomPart = std::strlen(kTemporarySuffix) - std::strlen(".new-");
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[16] = {};
        if (getrandom(noise, randomPart, GRND_NONBLOCK) != static_cast<ssize_t>(randomPart)) {
            // No entropy yet this early after boot: a name need only be unused, O_EXCL sees to it.
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                                      (static_cast<unsigned long>(getpid()) << 20) ^
                                      static_cast<unsigned long>(attempt) * 2654435761u;
            for (std::size_t k = 0; k < randomPart; ++k) noise[k] = static_cast<unsigned char>(mix >> (k * 5));
        }
        temporaryName = place.name + ".new-";
        for (std::size_t k = 0; k < randomPart; ++k) temporaryName += kLetters[noise[k] % (sizeof kLetters - 1)];
        UniqueFd fd(openat(place.folder.Get(), temporaryName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Valid() || errno != EEXIST) return fd;
    }
    return UniqueFd();
}

// The whole file written anew where it stands, for a folder that takes no new file: not one
// step against a kill or a power cut, but never a mixture of old and new text on a full disk.
// The room for the new text is taken first; when it cannot be had, or a write still fails
// half-way (a file size limit, a file system that takes no reservation), the old text is put
// back before the reason is answered.
bool WriteInPlace(const Place& place, const std::string& bytes, std::string& reason) {
    UniqueFd fd(openat(place.folder.Get(), place.name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        reason = Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = kNotRegular;
        return false;
    }
    std::string old;
    if (!ReadAll(fd.Get(), old)) {
        reason = Reason();
        return false;
    }
    // KEEP_SIZE: the reservation changes neither a byte nor the length. A file system without
    // reservations (EOPNOTSUPP) goes on to the write, which the old text then backs.
    if (!bytes.empty() &&
        fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        reason = Reason();
        return false;
    }
    // Private from here on, as a replaced file would be; a file of another owner keeps its
    // mode (the call fails, on purpose unchecked).
    fchmod(fd.Get(), 0600);
    if (!WriteAllAt(fd.Get(), bytes, 0) || ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 ||
        fsync(fd.Get()) != 0) {
        reason = Reason();
        // The old text fits where it stood before, so putting it back needs no new room.
        if (WriteAllAt(fd.Get(), old, 0) && ftruncate(fd.Get(), static_cast<off_t>(old.size())) == 0) {
            fsync(fd.Get());
        }
        return false;
    }
    return CloseWritten(fd, reason);
}

}  // namespace

bool LinuxFiles::FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool LinuxFiles::IsWritableFolder(const std::string& folder) {
    return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

std::string UserConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        return std::string(user->pw_dir) + "/.config";
    }
    return {};
}

std::string LinuxFiles::UserConfigFolder() {
    const std::string base = UserConfigHome();
    if (base.empty()) return {};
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
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        reason = errno == ENXIO ? kNotRegular : Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNotRegular;
        return false;
    }
    if (!ReadAll(fd.Get(), bytes)) {
        reason = Reason();
        return false;
    }
    return CloseWritten(fd, reason);
}

bool LinuxFiles::WriteWholeFile(const std::string& path, const std::string& bytes,
                                std::string& reason) {
    Place place;
    if (!ResolvePlace(path, place, reason)) return false;
    // Nothing waits for a reader of a FIFO either: without one the open fails at once.
    UniqueFd fd(openat(place.folder.Get(), place.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                 0644));
    if (!fd.Valid()) {
        reason = errno == ENXIO ? kNotRegular : Reason();
        return false;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = kNotRegular;
        return false;
    }
    if (ftruncate(fd.Get(), 0) != 0 || !WriteAllAt(fd.Get(), bytes, 0)) {
        reason = Reason();
        return false;
    }
    return CloseWritten(fd, reason);
}

bool LinuxFiles::ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) {
    // A link stays a link: the file it leads to is the one replaced, next to itself.
    Place place;
    if (!ResolvePlace(path, place, reason)) return false;
    struct stat existing {};
    const bool exists = fstatat(place.folder.Get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        reason = S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : kNotRegular;
        return false;
    }
    std::string temporary;
    UniqueFd fd = MakeTemporary(place, temporary);
    if (!fd.Valid()) {
        // A folder that takes no new file (read-only for us): an existing file is written in
        // place.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            return WriteInPlace(place, bytes, reason);
        }
        reason = Reason();
        return false;
    }
    const int folder = place.folder.Get();
    bool done = WriteAllAt(fd.Get(), bytes, 0) && fsync(fd.Get()) == 0;
    if (!done) reason = Reason();
    done = CloseWritten(fd, reason) && done;
    if (done && renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0) {
        reason = Reason();
        done = false;
    }
    if (!done) {
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    UniqueFd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.Valid()) fsync(listing.Get());
    return true;
}

void LinuxFiles::RemoveLeftoverTemporaries(const std::string& path) {
    // The folder the saves go to; nothing is touched through a link another user may have set.
    Place place;
    std::string reason;
    if (!ResolvePlace(path, place, reason)) return;
    const std::string stem = place.name + ".new-";
    UniqueFd listing(openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid()) return;
    DIR* folder = fdopendir(listing.Get());
    if (folder == nullptr) return;
    listing.Release();  // the folder's stream closes it now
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
