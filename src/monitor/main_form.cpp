#include "monitor/main_form.h"

#include "base/errors.h"
#include "base/scope_exit.h"
#include "monitor/window_texts.h"
#include "persistence/config_file.h"
#include "persistence/config_location.h"

namespace tessarin {

MainForm::MainForm(Platform& platform, IcmpFacility& icmp, Recorder& recorder, std::string configFile)
    : platform_(platform), icmp_(icmp), recorder_(recorder), configFile_(std::move(configFile)) {}

MainForm::~MainForm() {
    // A close that went through without its save (closed anyway) ends the run here.
    EndRecord(ProgramEnd::Close);
}

void MainForm::EndRecord(ProgramEnd how) {
    if (!recording_) return;
    recording_ = false;
    recorder_.ProgramEnded(how);
}

void MainForm::FormCreate(MainView& toolkitView) {
    loggedView_ = std::make_unique<LoggedView>(toolkitView, platform_.eventLog);
    view_ = loggedView_.get();
    MainView& view = *loggedView_;
    MonitorState& s = state_;
    Toolkit& toolkit = platform_.toolkit;

    recorder_.ProgramStarted();
    recording_ = true;
    toolkit.Randomize();
    s.ServerStartDate = Today(platform_.kernel);
    s.ServerStartTime = CurrentTime(platform_.kernel);
    s.StatisticLines.clear();
    meter_ = std::make_unique<TrafficMeter>(s, platform_, view, recorder_);
    bursts_ = std::make_unique<PingBursts>(s, platform_, icmp_, view, recorder_);
    watch_ = std::make_unique<ConnectionWatch>(s, platform_, view, recorder_, *bursts_, *meter_);
    tick_ = std::make_unique<SupervisorTick>(s, toolkit, view, recorder_, *watch_, *bursts_, *meter_);
    view.MoveTo(view.PrimaryScreenWidth() - view.OuterWidth(), 0);
    s.ConfigFileName = ConfigFileInUse(platform_.kernel, platform_.files, configFile_, s.ConfigFileName);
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
        RememberFile(WriteRecordedConfigFile());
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
        RefreshStatusHint();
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
    sinceHintMs_ += state_.IntervalDuration;
    try {
        tick_->OnTimer();
    } catch (...) {
        KeepFileFresh();
        RefreshStatusHint();
        throw;
    }
    KeepFileFresh();
    RefreshStatusHint();
}

void MainForm::RefreshStatusHint() {
    if (view_ == nullptr) return;
    // Looked at on every tick: a number compared, the text built only when it may differ.
    if (!hint_.empty() && recorder_.Changes() == hintChanges_ && sinceHintMs_ < kHintRefreshMs) return;
    hintChanges_ = recorder_.Changes();
    sinceHintMs_ = 0;
    std::string text = StatusHintText(recorder_.LastHour());
    if (text == hint_) return;
    hint_ = std::move(text);
    view_->SetStatusHint(hint_);
}

void MainForm::OnHistoryMenu() {
    std::string reason;
    const std::string picture = recorder_.LastDayPicture(reason);
    if (picture.empty()) throw EInOutError(HistoryPictureError(reason));
    const std::string folder = platform_.fileViewer.TemporaryFolder();
    if (folder.empty()) throw EInOutError(HistoryPictureError("there is no temporary folder of the user's own"));
    const std::string path = folder + kHistoryPictureFileName;
    if (!platform_.files.ReplacePrivateFile(path, picture, reason)) {
        throw EInOutError(HistoryPictureError("cannot write '" + path + "': " + reason));
    }
    if (!platform_.fileViewer.Open(path, reason)) {
        throw EInOutError(HistoryPictureError("cannot show '" + path + "': " + reason));
    }
    platform_.eventLog.Write(HistoryPictureLogLine(path));
}

void MainForm::OnPingButton() {
    if (bursts_) bursts_->OnPingButton();
}

void MainForm::SaveConfiguration() {
    if (!keepUserFile_) RememberFile(WriteRecordedConfigFile());
}

std::string MainForm::WriteRecordedConfigFile() {
    try {
        std::string bytes = WriteConfigFile(state_, platform_);
        recorder_.ConfigSaved(state_.ConfigFileName);
        return bytes;
    } catch (const std::exception& error) {
        recorder_.ConfigFailed(error.what());
        throw;
    }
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
    // The record hears of these saves only when they begin to fail: a line a minute is no news.
    try {
        RememberFile(WriteConfigFile(state_, platform_));
        freshSaveFailed_ = false;
    } catch (const Exception& error) {
        // Tried again a minute later; the close reports a save that keeps failing.
        sinceSaveMs_ = 0;
        if (!freshSaveFailed_) recorder_.ConfigFailed(error.what());
        freshSaveFailed_ = true;
    }
}

void MainForm::FormClose() {
    SaveConfiguration();
    EndRecord(ProgramEnd::Close);
    // No tick may run once the close has gone through.
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    if (bursts_) bursts_->ReleasePinger();
}

void MainForm::SessionEnding(SessionEndCause cause) {
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    // The program ends right after: no request goes out any more.
    if (bursts_) bursts_->ReleasePinger();
    // Written also when the save fails: the process may be killed any moment now.
    ScopeExit ended([&] { EndRecord(cause == SessionEndCause::Signal ? ProgramEnd::Signal : ProgramEnd::SessionEnd); });
    SaveConfiguration();
}

}  // namespace tessarin
