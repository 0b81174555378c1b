#include "app/program.h"

#include "net/icmp.h"
#include "net/socket_library.h"
#include "app/service_report.h"
#include "app/single_instance_guard.h"
#include "monitor/main_form.h"
#include "monitor/window_texts.h"

namespace tessarin {

int RunProgram(Platform& platform, const std::string& configFile) {
    StartWinsock(platform.sockets);
    {
        // The probe fixes how this run pings; what it loaded is released with it.
        IcmpFacility icmp(platform.sockets, platform.icmpLibrary);
        if (RunSingleInstanceGuard(platform.kernel, platform.toolkit)) {
            platform.toolkit.SetTitle(kApplicationTitle);
            // The uploads pass the service report on their way, which tells their outcome.
            UploadWatch uploads(platform.internet, platform.kernel, platform.toolkit);
            Platform watched = WithInternet(platform, uploads);
            MainForm main(watched, icmp, configFile);
            ServiceReport report(main, main.State(), uploads, platform.toolkit, platform.serviceManager);
            platform.toolkit.CreateMainWindow(report, MainWindowFixedTexts());
            platform.toolkit.Run();
            platform.toolkit.DestroyMainWindow();
        }
        // The units stop in the reverse order of their starts.
        StopSingleInstanceGuard(platform.kernel);
    }
    StopWinsock(platform.sockets);
    return 0;
}

}  // namespace tessarin
