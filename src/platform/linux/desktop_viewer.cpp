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
    // Out of time, only setsid is ended: xdg-open and its viewer live on in their session.
    HelperLimits limits;
    limits.time = paths_.answerWait;
    // The window answers meanwhile; a close ends the wait, not the viewer.
    limits.whileWaiting = [pump = pump_] { return pump.KeepWaiting(); };
    const int status = RunHelper({paths_.setsid, "--wait", paths_.xdgOpen, path}, nullptr, limits);
    if (status == 0 || status == -1) return true;  // shown, or still showing it
    // xdg-open's own exit codes.
    switch (status) {
        case 2: reason = "the file is gone"; break;
        case 3: reason = "no application to show SVG pictures is installed (xdg-open: a tool it needs is missing)"; break;
        case 4: reason = "no application could show it (xdg-open: the action failed)"; break;
        default: reason = "the viewer failed (xdg-open exit " + std::to_string(status) + ")"; break;
    }
    return false;
}

}  // namespace tessarin::linux_platform
