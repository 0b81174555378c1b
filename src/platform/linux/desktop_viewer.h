#pragma once
// The desktop's viewer on Linux: xdg-open, started in a session of its own (setsid --wait), so
// that a viewer xdg-open keeps in its foreground (a desktop it does not know) is never ended
// with the helper's process group. Its answer is waited for briefly: xdg-open fails at once
// where no application takes the file; one still running then is a viewer showing it. argv
// only, through the helper runner. The temporary folder is one of the user's own under the
// system's.
#include <chrono>
#include <string>

#include "platform/file_viewer.h"
#include "platform/linux/wait_pump.h"

namespace tessarin::linux_platform {

struct ViewerPaths {
    std::string setsid = "/usr/bin/setsid";
    std::string xdgOpen = "/usr/bin/xdg-open";
    // Where the user's folder is made; empty: TMPDIR when it is absolute, else /tmp.
    std::string temporaryBase;
    // How long xdg-open's answer is waited for; the window waits with it.
    std::chrono::milliseconds answerWait{1500};
};

class DesktopViewer : public FileViewer {
public:
    // `toolkit`, when given, is kept alive while xdg-open's answer is waited for.
    explicit DesktopViewer(ViewerPaths paths = {}) : paths_(std::move(paths)) {}
    explicit DesktopViewer(Toolkit& toolkit, ViewerPaths paths = {}) : paths_(std::move(paths)), pump_(toolkit) {}

    // "<base>/tessarin-<uid>/", made 0700 when missing; empty when what is there is not a
    // folder of this user's that only the user may enter (another user may have put it there).
    std::string TemporaryFolder() override;
    bool Open(const std::string& path, std::string& reason) override;

private:
    ViewerPaths paths_;
    WaitPump pump_;
};

}  // namespace tessarin::linux_platform
