#pragma once
// The single-instance guard: a named mutex marks the running instance for as long as the
// process lives. It is never waited on and never released; the handle is closed at the end.
#include <string>

#include "platform/kernel.h"
#include "platform/toolkit.h"

namespace tessarin {

inline constexpr const char* kApplicationTitle = "Internet Tessarin V2.0";
inline constexpr const char* kGuardMutexName = "Internet Tessarin V2.0";
// "ü" is the Windows-1252 byte 0xFC.
inline constexpr const char* kAlreadyRunningMessage = "Internet Tessarin V2.0 wird bereits ausgef\xFChrt";

// The start refused because the instance lock cannot be had at all: without it a second copy
// would run on the same files unnoticed. `detail` says why, when the platform tells.
std::string InstanceLockUnavailableMessage(const std::string& detail);

// The guard handle, one per process; 0 until the guard has run.
struct GuardUnit {
    Handle GuardHandle = 0;
};
GuardUnit& Guard();

// True when this process is the one running instance. When another runs, shows the message,
// waits for OK, brings the running copy's window to the front and answers false; so too, with its own message, when the platform cannot make
// the mutex at all (kErrorInstanceLockUnavailable). Any other failure to create the mutex lets
// the start go on, as the system does with its kernel objects.
bool RunSingleInstanceGuard(Kernel& kernel, Toolkit& toolkit);
void StopSingleInstanceGuard(Kernel& kernel);

}  // namespace tessarin
