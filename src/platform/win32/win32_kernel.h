#pragma once
// The kernel services on Win32: a named mutex of the session, the thread's last error, the
// local time, Sleep, the executable's path and the working folder, each the call of the same
// name.
#include "platform/kernel.h"

namespace tessarin::win32 {

class Win32Kernel : public Kernel {
public:
    Handle CreateMutexA(bool initialOwner, const std::string& name) override;
    std::uint32_t GetLastError() override;
    bool CloseHandle(Handle handle) override;
    void GetLocalTime(SystemTime& time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::string ExecutablePath() override;
    bool SetCurrentDirectoryA(const std::string& folder, std::string& reason) override;
};

}  // namespace tessarin::win32
