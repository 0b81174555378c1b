#include "platform/linux/record_file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/linux/file_rule.h"

namespace tessarin::linux_platform {

namespace {

static_assert(std::is_same_v<ssize_t, long> && std::is_same_v<mode_t, unsigned> &&
              std::is_same_v<uid_t, unsigned> && std::is_same_v<gid_t, unsigned>,
              "the types SQLite's calls take on this system");

// The last refusal, for the record's error text. One thread uses the record.
std::string lastRefusal;

// Answers -1 with errno EACCES after noting why, as a refused open of the system would.
int Refuse(const char* path, const std::string& reason) {
    lastRefusal = "'" + std::string(path) + "': " + reason;
    errno = EACCES;
    return -1;
}

// A failure of the walk: the rule's refusals noted, the system's own errors passed on.
int WalkFailed(const char* path, const std::string& reason, int error) {
    if (reason == kForeignLink) return Refuse(path, reason);
    errno = error != 0 ? error : ENOENT;
    return -1;
}

int OpenUnderRule(const char* path, int flags, int mode) {
    Place place;
    std::string reason;
    if (!ResolvePlace(path, place, reason)) return WalkFailed(path, reason, errno);
    const bool blocking = (flags & O_NONBLOCK) == 0;
    UniqueFd fd(openat(place.folder.Get(), place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       static_cast<mode_t>(mode) & 0600));
    if (!fd.Valid()) return errno == ELOOP ? Refuse(path, kForeignLink) : -1;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) return -1;
    if (S_ISDIR(info.st_mode)) {
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EISDIR;
            return -1;
        }
    } else if (!S_ISREG(info.st_mode)) {
        return Refuse(path, kNotRegular);
    } else if (!TrustedOwner(info.st_uid)) {
        return Refuse(path, kForeignFile);
    } else if (info.st_uid == geteuid() && (info.st_mode & 077) != 0) {
        // A file an earlier version made readable by all: the record is private.
        fchmod(fd.Get(), info.st_mode & 0700);
    }
    if (blocking && fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) return -1;
    return fd.Release();
}

long ReadLinkUnderRule(const char* path, char* buffer, std::size_t size) {
    Place place;
    std::string reason;
    if (!ResolveFolderOf(path, place, reason)) return WalkFailed(path, reason, errno);
    UniqueFd link(openat(place.folder.Get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!link.Valid() || fstat(link.Get(), &info) != 0) return -1;
    if (!S_ISLNK(info.st_mode)) {
        errno = EINVAL;  // as readlink answers for what is no link (swapped since SQLite looked)
        return -1;
    }
    if (!TrustedOwner(info.st_uid)) return Refuse(path, kForeignLink);
    return readlinkat(link.Get(), "", buffer, size);
}

int UnlinkUnderRule(const char* path) {
    Place place;
    std::string reason;
    if (!ResolveFolderOf(path, place, reason)) return WalkFailed(path, reason, errno);
    return unlinkat(place.folder.Get(), place.name.c_str(), 0);
}

int PrivateMode(int fd, unsigned mode) { return fchmod(fd, mode & 0700); }

int KeepOwner(int, unsigned, unsigned) { return 0; }

RecordFileStanding Look(const std::string& path, std::string& reason) {
    Place place;
    if (!ResolveFolderOf(path, place, reason)) return RecordFileStanding::Refused;
    struct stat info {};
    if (fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return RecordFileStanding::Absent;
        reason = std::strerror(errno);
        return RecordFileStanding::Refused;
    }
    if (S_ISLNK(info.st_mode)) {
        if (!TrustedOwner(info.st_uid)) {
            reason = kForeignLink;
            return RecordFileStanding::NotOurs;
        }
        // The user's own link: what it leads to decides.
        if (!ResolvePlace(path, place, reason)) return RecordFileStanding::Refused;
        if (fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return RecordFileStanding::Absent;
            reason = std::strerror(errno);
            return RecordFileStanding::Refused;
        }
    }
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNotRegular;
        return RecordFileStanding::NotOurs;
    }
    if (!TrustedOwner(info.st_uid)) {
        reason = kForeignFile;
        return RecordFileStanding::NotOurs;
    }
    return RecordFileStanding::Ours;
}

bool Rename(const std::string& from, const std::string& to, std::string& reason) {
    Place source, target;
    if (!ResolveFolderOf(from, source, reason) || !ResolveFolderOf(to, target, reason)) return false;
    // Never over a file that is there: the caller chose a free name, and a name taken since
    // (by another user, say) stays as it is.
    if (renameat2(source.folder.Get(), source.name.c_str(), target.folder.Get(), target.name.c_str(),
                  RENAME_NOREPLACE) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool Remove(const std::string& path, std::string& reason) {
    Place place;
    if (!ResolveFolderOf(path, place, reason)) return false;
    if (unlinkat(place.folder.Get(), place.name.c_str(), 0) != 0 && errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

std::string TakeRefusal() { return std::exchange(lastRefusal, {}); }

}  // namespace

const RecordFileCalls& RecordFileRule() {
    static const RecordFileCalls calls = [] {
        RecordFileCalls made;
        made.open = OpenUnderRule;
        made.readlink = ReadLinkUnderRule;
        made.unlink = UnlinkUnderRule;
        made.fchmod = PrivateMode;
        made.fchown = KeepOwner;
        made.look = Look;
        made.rename = Rename;
        made.remove = Remove;
        made.takeRefusal = TakeRefusal;
        return made;
    }();
    return calls;
}

}  // namespace tessarin::linux_platform
