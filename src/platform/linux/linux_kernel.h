#pragma once
// The kernel services on Linux. The named mutex is an exclusive flock on a lock file named
// after it in the user's runtime directory: the kernel drops the lock when the process ends,
// also on a crash, so a dead instance never blocks the next start.
#include <sys/types.h>

#include <string>

#include "platform/kernel.h"

namespace tessarin::linux_platform {

class LinuxKernel : public Kernel {
public:
    // kErrorInstanceLockUnavailable when the lock file cannot be had at all (no private
    // folder, a file that cannot be opened): whether another copy runs is then unknown.
    Handle CreateMutexA(bool initialOwner, const std::string& name) override;
    std::uint32_t GetLastError() override { return lastError_; }
    std::string LastErrorDetail() override { return lastErrorDetail_; }
    bool CloseHandle(Handle handle) override;
    void GetLocalTime(SystemTime& time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::string ExecutablePath() override;
    // chdir.
    bool SetCurrentDirectoryA(const std::string& folder, std::string& reason) override;

private:
    std::uint32_t lastError_ = 0;
    std::string lastErrorDetail_;
};

// The per-user folder for lock files and other runtime records, the same whatever the
// environment says, and never a name in a shared folder such as /tmp that another user could
// take first: for root /run/tessarin (made 0700 when missing); for another user
// /run/user/<uid> when it exists and is theirs, else ~/.local/state/tessarin in the home the
// user database names (made 0700 when missing). A folder that is there but is a link, is
// someone else's, or lets others write is refused.
struct RuntimeFolder {
    std::string path;     // empty when none can be had
    std::string problem;  // why not, for a message; empty when `path` is set
};
// The choice for `uid`, with `run` standing for /run and `home` for the user's home (empty:
// none known). Call it as that user: what it makes must be theirs.
RuntimeFolder ChooseRuntimeFolder(uid_t uid, const std::string& run, const std::string& home);
// The choice for this process's user in the system's places.
RuntimeFolder FindRuntimeFolder();
// FindRuntimeFolder's path; empty when none can be had.
std::string RuntimeDirectory();

}  // namespace tessarin::linux_platform
