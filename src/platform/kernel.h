#pragma once
// The kernel services: named mutex, last error, local time, sleeping, the executable's path and
// the working folder.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace tessarin {

// CreateMutexA's answer where the platform cannot make the name's object at all, so nobody can
// tell whether another copy holds it (on Linux: no private folder for the lock file). An
// application-defined code (bit 29), which no system error code carries.
inline constexpr std::uint32_t kErrorInstanceLockUnavailable = 0x20000001;

class Kernel {
public:
    virtual ~Kernel() = default;

    // Creates or opens the named mutex (no security attributes). Answers its handle, or 0 when
    // it cannot be had; GetLastError then tells kErrorAlreadyExists when another process holds
    // the name, kErrorInstanceLockUnavailable when the platform cannot make it at all. The
    // handle stays valid until CloseHandle or the end of the process.
    virtual Handle CreateMutexA(bool initialOwner, const std::string& name) = 0;
    virtual std::uint32_t GetLastError() = 0;
    // What the platform knows about the last error beyond its code (the folder refused, say),
    // for a message; empty when it knows nothing more.
    virtual std::string LastErrorDetail() { return {}; }
    virtual bool CloseHandle(Handle handle) = 0;

    virtual void GetLocalTime(SystemTime& time) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    // Full path of the running executable, as bytes.
    virtual std::string ExecutablePath() = 0;

    // Makes `folder` the process's working folder, against which relative paths are read from
    // then on. Answers false, with the system's reason in `reason`, when it cannot.
    virtual bool SetCurrentDirectoryA(const std::string& folder, std::string& reason) = 0;
};

}  // namespace tessarin
