#include "app/program.h"

#include "net/icmp.h"
#include "net/socket_library.h"
#include "app/single_instance_guard.h"
#include "monitor/main_form.h"
#include "monitor/window_texts.h"
#include "persistence/config_location.h"
#include "platform/utc_clock.h"
#include "record/history_recorder.h"
#include "record/history_store.h"
#include "record/local_time.h"
#include "record/tee_recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

namespace {

void RunWindow(Platform& platform, IcmpFacility& icmp, Recorder& recorder, const std::string& configFile) {
    platform.toolkit.SetTitle(kApplicationTitle);
    MainForm main(platform, icmp, recorder, configFile);
    platform.toolkit.CreateMainWindow(main, MainWindowFixedTexts());
    platform.toolkit.Run();
    platform.toolkit.DestroyMainWindow();
}

// With `given` null, the record is the history file beside the configuration file in use,
// told together with `alongside` when there is one.
int Run(Platform& platform, Recorder* given, const std::string& configFile, Recorder* alongside) {
    StartWinsock(platform.sockets);
    {
        // The probe fixes how this run pings; what it loaded is released with it.
        IcmpFacility icmp(platform.sockets, platform.icmpLibrary);
        if (RunSingleInstanceGuard(platform.kernel, platform.toolkit)) {
            platform.eventLog.Write(std::string(kApplicationTitle) + " started");
            if (given != nullptr) {
                RunWindow(platform, icmp, *given, configFile);
            } else {
                SystemUtcClock clock;
                SystemTimeZone zone;
                const std::string config =
                    ConfigFileInUse(platform.kernel, platform.files, configFile, MonitorState{}.ConfigFileName);
                // Nothing is opened before the first minute's write.
                HistoryStore store(HistoryFileBeside(config), zone);
                HistoryRecorder recorder(store, clock, zone, platform.eventLog);
                if (alongside != nullptr) {
                    TeeRecorder both(recorder, *alongside);
                    RunWindow(platform, icmp, both, configFile);
                } else {
                    RunWindow(platform, icmp, recorder, configFile);
                }
            }
            platform.eventLog.Write(std::string(kApplicationTitle) + " stopped");
        }
        // The units stop in the reverse order of their starts.
        StopSingleInstanceGuard(platform.kernel);
    }
    StopWinsock(platform.sockets);
    return 0;
}

}  // namespace

int RunProgram(Platform& platform, const std::string& configFile, Recorder* alongside) {
    return Run(platform, nullptr, configFile, alongside);
}

int RunProgramWithRecorder(Platform& platform, Recorder& recorder, const std::string& configFile) {
    return Run(platform, &recorder, configFile, nullptr);
}

}  // namespace tessarin
