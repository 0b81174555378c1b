#pragma once
// The one rule for every file the program writes, wherever it lies: a symbolic link, in any
// position of the path, is followed only when it is this user's own or root's, and the last
// name is opened without following anything, so a link another user planted in a folder they
// can write never leads a write (root's, for a service) to a file of their choosing. The
// configuration file, the report, the status file, the picture, the metrics file and the
// record's database (through the calls SQLite makes, record_file_calls.h) all go through it.
#include <sys/types.h>

#include <string>

#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

// A symbolic link that another user could have planted in a folder they can write.
inline constexpr const char* kForeignLink = "Refusing to follow a link owned by another user";
// A file of another user where one of ours belongs.
inline constexpr const char* kForeignFile = "Refusing a file owned by another user";
// A FIFO, socket or device where a file of bytes belongs.
inline constexpr const char* kNotRegular = "Not a regular file";

// Where a path's file lives: its folder, open, and the file's name in it ("." when the path
// names a folder). The name may not exist yet.
struct Place {
    UniqueFd folder;
    std::string name;
};

// Walks `path` one name at a time as the kernel would, under the rule. Each step opens from the
// folder the previous one reached and each link is read from the link whose owner was checked,
// so nothing swapped in meanwhile is followed. The last name is no link when this answers;
// callers open it in the folder with O_NOFOLLOW.
bool ResolvePlace(const std::string& path, Place& place, std::string& reason);

// The folder that holds `path`'s last name, reached under the rule, and that name, which itself
// is not followed: for a rename or a new file beside it.
bool ResolveFolderOf(const std::string& path, Place& place, std::string& reason);

// Whether a file of this owner may be taken as one of ours: this user's own, or root's.
bool TrustedOwner(uid_t owner);

}  // namespace tessarin::linux_platform
