#include "platform/linux/public_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/file_rule.h"
#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

bool ReplacePublicFile(const std::string& path, const std::string& bytes, std::string& reason) {
    // The folder is reached under the files' rule (a folder another user can write, or a link of
    // theirs on the way, never leads the file elsewhere); all that follows is done in it.
    Place place;
    std::string why;
    if (!ResolveFolderOf(path, place, why)) {
        reason = "cannot reach the folder of '" + path + "': " + why;
        return false;
    }
    const int folder = place.folder.Get();
    // A dot in front: the textfile collector reads only names that end in .prom.
    const std::string temporaryName = "." + place.name + "." + std::to_string(getpid()) + ".tmp";
    const std::size_t slash = path.rfind('/');
    const std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + temporaryName;
    auto failed = [&](const char* step) {
        reason = std::string(step) + " '" + temporary + "': " + std::strerror(errno);
        unlinkat(folder, temporaryName.c_str(), 0);
        return false;
    };
    unlinkat(folder, temporaryName.c_str(), 0);  // one that an earlier copy with this pid left
    UniqueFd fd(openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        reason = "cannot create '" + temporary + "': " + std::strerror(errno);
        return false;
    }
    // The mode as asked, whatever the umask.
    if (fchmod(fd.Get(), 0644) != 0) return failed("cannot set the mode of");
    if (!WriteAllAt(fd.Get(), bytes, 0)) return failed("cannot write");
    if (fsync(fd.Get()) != 0) return failed("cannot flush");
    if (renameat(folder, temporaryName.c_str(), folder, place.name.c_str()) != 0) {
        reason = "cannot put '" + path + "' in place: " + std::strerror(errno);
        unlinkat(folder, temporaryName.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace tessarin::linux_platform
