#include "platform/linux/linux_files.h"

#include "platform/linux/file_rule.h"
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
#include <utility>

namespace tessarin::linux_platform {

namespace {

std::string Reason() {
    return std::strerror(errno);
}

// What a save puts next to the file until it is renamed into place; six letters or digits
// take the place of the Xs.
constexpr const char kTemporarySuffix[] = ".new-XXXXXX";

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
