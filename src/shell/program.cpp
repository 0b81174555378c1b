#include "shell/program.h"

#include "shell/NichtDoppeltStarten.h"
#include "shell/mainform.h"

namespace tessarin {

int RunProgram(Platform& platform) {
    if (RunSingleInstanceGuard(platform.kernel, platform.toolkit)) {
        platform.toolkit.SetTitle(kApplicationTitle);
        Tmain main(platform);
        platform.toolkit.CreateMainWindow(main);
        platform.toolkit.Run();
        platform.toolkit.DestroyMainWindow();
    }
    StopSingleInstanceGuard(platform.kernel);
    return 0;
}

}  // namespace tessarin
