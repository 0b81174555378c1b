#include "monitor/main_form.h"

#include "base/errors.h"
#include "base/file_paths.h"
#include "base/scope_exit.h"
#include "monitor/window_texts.h"
#include "persistence/config_file.h"

namespace tessarin {

MainForm::MainForm(Platform& platform, IcmpFacility& icmp, std::string configFile)
    : platform_(platform), icmp_(icmp), configFile_(std::move(configFile)) {}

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
    bursts_ = std::make_unique<PingBursts>(s, platform_, icmp_, view);
    watch_ = std::make_unique<ConnectionWatch>(s, platform_, view, *bursts_, *meter_);
    tick_ = std::make_unique<SupervisorTick>(s, toolkit, view, *watch_, *bursts_, *meter_);
    view.MoveTo(view.PrimaryScreenWidth() - view.OuterWidth(), 0);
    if (!configFile_.empty()) {
        s.ConfigFileName = configFile_;  // named on the command line
    } else {
        // Next to the executable, where a file there is always the one read. Only a copy
        // that has no file there and cannot make one (an installed copy) keeps it in the
        // user's settings folder instead.
        std::string folder = ExtractFilePath(platform_.kernel.ExecutablePath());
        const std::string name = ExtractFileName(s.ConfigFileName);
        if (!platform_.files.FileExists(folder + name) && !platform_.files.IsWritableFolder(folder)) {
            const std::string own = platform_.files.UserConfigFolder();
            if (!own.empty()) folder = own;
        }
        s.ConfigFileName = folder + name;
    }
    // What an interrupted save left beside the file goes; the file itself is whole.
    platform_.files.RemoveLeftoverTemporaries(s.ConfigFileName);
    LoadDefaultSettings(s, platform_);
    std::vector<ConfigProblem> problems;
    if (platform_.files.FileExists(s.ConfigFileName)) {
        try {
            ConfigRead read = ReadConfigFile(s, platform_);
            problems = std::move(read.problems);
            RememberFile(std::move(read.bytes));
        } catch (...) {
            keepUserFile_ = true;
            throw;
        }
    } else {
        RememberFile(WriteConfigFile(s, platform_));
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
    // A value of the file that did not convert took its default; the box that says so comes
    // once the monitor runs, and names what the next save writes in place of the user's text.
    if (problems.empty()) {
        watch_->CheckConnection();
        return;
    }
    const std::string fileProblems = ConfigProblemsText(s.ConfigFileName, problems);
    try {
        watch_->CheckConnection();
    } catch (const std::exception& error) {
        throw EConvertError(fileProblems + "\n" + error.what());  // one box for both
    }
    throw EConvertError(fileProblems);
}

void MainForm::FormShow() {
    view_->HideOwnerWindow();
}

void MainForm::OnTimer() {
    if (!tick_ || platform_.toolkit.CloseRequested()) return;
    // Kept fresh also after a tick that ended at an error.
    try {
        tick_->OnTimer();
    } catch (...) {
        KeepFileFresh();
        throw;
    }
    KeepFileFresh();
}

void MainForm::OnPingButton() {
    if (bursts_) bursts_->OnPingButton();
}

void MainForm::SaveConfiguration() {
    if (!keepUserFile_) RememberFile(WriteConfigFile(state_, platform_));
}

bool MainForm::CountsChangedSinceSave() const {
    // Looked at on every tick once a minute has passed: compared in place, nothing built.
    if (state_.IncomingTraffic != savedCounts_.in || state_.OutgoingTraffic != savedCounts_.out ||
        state_.PingTargetCount != savedCounts_.errors.size()) {
        return true;
    }
    for (std::size_t i = 0; i < state_.PingTargetCount; ++i) {
        if (state_.PingTargets[i].Errors != savedCounts_.errors[i]) return true;
    }
    return false;
}

MainForm::Counts MainForm::CurrentCounts() const {
    Counts counts{state_.IncomingTraffic, state_.OutgoingTraffic, {}};
    for (std::size_t i = 0; i < state_.PingTargetCount; ++i) {
        counts.errors.push_back(state_.PingTargets[i].Errors);
    }
    return counts;
}

void MainForm::RememberFile(std::string bytes) {
    fileBytes_ = std::move(bytes);
    savedCounts_ = CurrentCounts();
    sinceSaveMs_ = 0;
}

void MainForm::KeepFileFresh() {
    // A kill, a crash or a power loss loses at most a minute of counting.
    if (keepUserFile_ || userEditedFile_) return;
    sinceSaveMs_ += state_.IntervalDuration;
    if (sinceSaveMs_ < kFreshSaveMs) return;
    if (!CountsChangedSinceSave()) return;
    // Only over what this run last read or wrote: an edit the user made meanwhile is kept
    // until the close, which writes the file as it always did.
    std::string bytes;
    std::string reason;
    if (!platform_.files.ReadWholeFile(state_.ConfigFileName, bytes, reason) || bytes != fileBytes_) {
        userEditedFile_ = true;
        return;
    }
    try {
        RememberFile(WriteConfigFile(state_, platform_));
    } catch (const Exception&) {
        // Tried again a minute later; the close reports a save that keeps failing.
        sinceSaveMs_ = 0;
    }
}

void MainForm::FormClose() {
    SaveConfiguration();
    // No tick may run once the close has gone through.
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    if (bursts_) bursts_->ReleasePinger();
}

void MainForm::SessionEnding() {
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    // The program ends right after: no request goes out any more.
    if (bursts_) bursts_->ReleasePinger();
    SaveConfiguration();
}

}  // namespace tessarin
