#include "platform/linux/desktop_viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/child_process.h"

namespace tessarin::linux_platform {

std::string DesktopViewer::TemporaryFolder() {
    std::string base = paths_.temporaryBase;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/tessarin-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // lstat: a link there, whoever made it, is not the user's folder.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return folder + "/";
}

bool DesktopViewer::Open(const std::string& path, std::string& reason) {
    if (access(paths_.xdgOpen.c_str(), X_OK) != 0) {
        reason = paths_.xdgOpen + " is missing (the xdg-utils package)";
        return false;
    }
    // setsid answers once the viewer's session is forked off; what the viewer makes of the file
    // is the desktop's to tell.
    if (RunHelper({paths_.setsid, "--fork", paths_.xdgOpen, path}) != 0) {
        reason = "cannot start " + paths_.xdgOpen;
        return false;
    }
    return true;
}

}  // namespace tessarin::linux_platform
