#include "platform/linux/public_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

bool ReplacePublicFile(const std::string& path, const std::string& bytes, std::string& reason) {
    // A dot in front: the textfile collector reads only names that end in .prom.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temporary = folder + "." + name + "." + std::to_string(getpid()) + ".tmp";
    auto failed = [&](const char* step) {
        reason = std::string(step) + " '" + temporary + "': " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    };
    unlink(temporary.c_str());  // one that an earlier copy with this pid left
    UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        reason = "cannot create '" + temporary + "': " + std::strerror(errno);
        return false;
    }
    // The mode as asked, whatever the umask.
    if (fchmod(fd.Get(), 0644) != 0) return failed("cannot set the mode of");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd.Get()) != 0) return failed("cannot flush");
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        reason = "cannot put '" + path + "' in place: " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tessarin::linux_platform
