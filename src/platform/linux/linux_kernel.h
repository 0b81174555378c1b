#pragma once
// The kernel services on Linux. The named mutex is an exclusive flock on a lock file named
// after it in the user's runtime directory: the kernel drops the lock when the process ends,
// also on a crash, so a dead instance never blocks the next start.
#include <string>

#include "platform/kernel.h"

namespace tessarin::linux_platform {

class LinuxKernel : public Kernel {
public:
    Handle CreateMutexA(bool initialOwner, const std::string& name) override;
    std::uint32_t GetLastError() override { return lastError_; }
    bool CloseHandle(Handle handle) override;
    void GetLocalTime(SystemTime& time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::string ExecutablePath() override;

private:
    std::uint32_t lastError_ = 0;
};

// The per-user folder for lock files and other runtime records, the same whatever the
// environment says: /run/user/<uid> when it exists and belongs to this user, else a private
// /tmp/tessarin-<uid>. Empty when neither can be had safely.
std::string RuntimeDirectory();

}  // namespace tessarin::linux_platform
