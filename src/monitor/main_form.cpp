#include "monitor/main_form.h"

#include "base/file_paths.h"
#include "base/scope_exit.h"
#include "monitor/window_texts.h"
#include "persistence/config_file.h"

namespace tessarin {

MainForm::MainForm(Platform& platform, std::string configFile)
    : platform_(platform), configFile_(std::move(configFile)) {}

MainForm::~MainForm() = default;

void MainForm::FormCreate(MainView& toolkitView) {
    loggedView_ = std::make_unique<LoggedView>(toolkitView, platform_.eventLog);
    view_ = loggedView_.get();
    MainView& view = *loggedView_;
    MonitorState& s = state_;
    Toolkit& toolkit = platform_.toolkit;

    toolkit.Randomize();
    s.ServerStartDate = Today(platform_.kernel);
    s.ServerStartTime = CurrentTime(platform_.kernel);
    s.StatisticLines.clear();
    meter_ = std::make_unique<TrafficMeter>(s, platform_, view);
    bursts_ = std::make_unique<PingBursts>(s, platform_, view);
    watch_ = std::make_unique<ConnectionWatch>(s, platform_, view, *bursts_, *meter_);
    tick_ = std::make_unique<SupervisorTick>(s, view, *watch_, *bursts_, *meter_);
    view.MoveTo(view.PrimaryScreenWidth() - view.OuterWidth(), 0);
    if (!configFile_.empty()) {
        s.ConfigFileName = configFile_;
    } else {
        // Next to the executable; an installed copy, whose folder it may not write, keeps
        // the file in the user's settings folder instead.
        std::string folder = ExtractFilePath(platform_.kernel.ExecutablePath());
        if (!platform_.files.IsWritableFolder(folder)) {
            const std::string own = platform_.files.UserConfigFolder();
            if (!own.empty()) folder = own;
        }
        s.ConfigFileName = folder + ExtractFileName(s.ConfigFileName);
    }
    LoadDefaultSettings(s, platform_);
    if (platform_.files.FileExists(s.ConfigFileName)) {
        try {
            ReadConfigFile(s, platform_);
        } catch (...) {
            keepUserFile_ = true;
            throw;
        }
    } else {
        WriteConfigFile(s, platform_);
    }
    s.UnansweredPings = 0;
    bursts_->ApplyPingerSettings();
    view.SetGaugeMaxValue(Gauge::In, s.IncomingDatarate);
    view.SetGaugeMaxValue(Gauge::Out, s.OutgoingDatarate);
    s.InternetIfIndex = 0;
    view.SetCaption(Caption::TrafficSince, SinceCaption(s.TrafficSinceDate, s.TrafficSinceTime));
    meter_->ShowTotals();
    view.SetTimerInterval(s.IntervalDuration);
    s.Connected = false;
    meter_->StartNewBaseline();
    // The timer runs and a burst is due also when the first check throws (a report that
    // cannot be written, say): the monitor goes on after the error, and a later check
    // announces the connection again.
    ScopeExit startTimer([&] {
        view.SetTimerEnabled(true);
        bursts_->RequestReplies(3);
    });
    watch_->CheckConnection();
}

void MainForm::FormShow() {
    view_->HideOwnerWindow();
}

void MainForm::OnTimer() {
    if (tick_) tick_->OnTimer();
}

void MainForm::OnPingButton() {
    if (bursts_) bursts_->OnPingButton();
}

void MainForm::SaveConfiguration() {
    if (!keepUserFile_) WriteConfigFile(state_, platform_);
}

void MainForm::FormClose() {
    SaveConfiguration();
    // No tick may run once the close has gone through.
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    if (bursts_) bursts_->ReleasePinger();
}

void MainForm::SessionEnding() {
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    SaveConfiguration();
}

}  // namespace tessarin
