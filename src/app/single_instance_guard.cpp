#include "app/single_instance_guard.h"

namespace tessarin {

GuardUnit& Guard() {
    static GuardUnit unit;
    return unit;
}

std::string InstanceLockUnavailableMessage(const std::string& detail) {
    return std::string(kApplicationTitle) + " is not started: its instance lock cannot be taken" +
           (detail.empty() ? std::string() : " (" + detail + ")");
}

bool RunSingleInstanceGuard(Kernel& kernel, Toolkit& toolkit) {
    Guard().GuardHandle = kernel.CreateMutexA(true, kGuardMutexName);
    const std::uint32_t error = kernel.GetLastError();
    if (error == kErrorAlreadyExists) {
        toolkit.ShowMessage(kAlreadyRunningMessage);
        // The user started it to see it: the copy that runs shows itself instead.
        toolkit.BringRunningCopyForward();
        return false;
    }
    // Not a "go": a copy that cannot take the lock cannot tell whether another one runs, and
    // two copies would share one configuration file and one route record.
    if (error == kErrorInstanceLockUnavailable) {
        toolkit.ShowMessage(InstanceLockUnavailableMessage(kernel.LastErrorDetail()));
        return false;
    }
    return true;
}

void StopSingleInstanceGuard(Kernel& kernel) {
    if (Guard().GuardHandle != 0) {
        kernel.CloseHandle(Guard().GuardHandle);
        Guard().GuardHandle = 0;
    }
}

}  // namespace tessarin
