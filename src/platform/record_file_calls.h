#pragma once
// How the record's database library reaches the file system where the platform lays its files'
// rule over it. SQLite's POSIX layer lets a program put functions of its own in place of the
// system calls it makes: these are the ones that choose a file (open, readlink) or its mode
// (fchmod), in the library's own C types, so every file of the record (the database, its -wal,
// -shm and -journal, the folder synced after a new one) is opened by the platform under its
// rule and handed to SQLite as a descriptor, never a name SQLite resolves again. Beside them,
// the look and the moves the record makes itself. A platform whose library has no such layer
// (Windows) installs none, and the library opens its files itself.
#include <cstddef>
#include <string>

namespace tessarin {

// What stands where one of the record's files belongs.
enum class RecordFileStanding {
    Absent,   // nothing yet: the record may make it
    Ours,     // a regular file of this user's (or root's), reached under the rule
    NotOurs,  // something the record did not make: another user's file or link, a FIFO, a folder
    Refused,  // the way there breaks the rule (another user's link to a folder): nothing is done there
};

struct RecordFileCalls {
    // SQLite's "open", "readlink", "unlink", "fchmod" and "fchown" (ssize_t is long, mode_t,
    // uid_t and gid_t unsigned, on Linux).
    int (*open)(const char* path, int flags, int mode) = nullptr;
    long (*readlink)(const char* path, char* buffer, std::size_t size) = nullptr;
    int (*unlink)(const char* path) = nullptr;
    int (*fchmod)(int fd, unsigned mode) = nullptr;
    int (*fchown)(int fd, unsigned owner, unsigned group) = nullptr;
    // What stands at `path`; `reason` says why for NotOurs and Refused.
    RecordFileStanding (*look)(const std::string& path, std::string& reason) = nullptr;
    // Renames the name itself (a link stays a link), its folder reached under the rule.
    bool (*rename)(const std::string& from, const std::string& to, std::string& reason) = nullptr;
    // Removes the name itself, its folder reached under the rule; true also when nothing was there.
    bool (*remove)(const std::string& path, std::string& reason) = nullptr;
    // Why the rule last refused an open or a link to SQLite, empty when it refused nothing since
    // the last time this was asked.
    std::string (*takeRefusal)() = nullptr;
};

}  // namespace tessarin
