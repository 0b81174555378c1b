#include "app/single_instance_guard.h"

namespace tessarin {

GuardUnit& Guard() {
    static GuardUnit unit;
    return unit;
}

bool RunSingleInstanceGuard(Kernel& kernel, Toolkit& toolkit) {
    Guard().GuardHandle = kernel.CreateMutexA(true, kGuardMutexName);
    if (kernel.GetLastError() == kErrorAlreadyExists) {
        toolkit.ShowMessage(kAlreadyRunningMessage);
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
