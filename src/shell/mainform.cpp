#include "shell/mainform.h"

#include "persistence/config_file.h"
#include "platform/paths.h"

namespace tessarin {

std::string ExtractFilePath(const std::string& path) {
    const std::size_t last = path.find_last_of(kPathDelimiters);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t last = path.find_last_of(kPathDelimiters);
    return last == std::string::npos ? path : path.substr(last + 1);
}

Tmain::Tmain(Platform& platform) : platform_(platform) {}

void Tmain::FormCreate(MainView& view) {
    view_ = &view;
    MonitorState& s = state_;
    Toolkit& toolkit = platform_.toolkit;

    toolkit.Randomize();
    s.ServerStartDate = Today(platform_.kernel);
    s.ServerStartTime = CurrentTime(platform_.kernel);
    s.StatisticLines.clear();
    pinger_ = std::make_unique<TPing>(platform_);
    view.MoveTo(view.PrimaryScreenWidth() - view.OuterWidth(), 0);
    // Next to the executable; an installed copy, whose folder it may not write, keeps the
    // file in the user's settings folder instead.
    std::string folder = ExtractFilePath(platform_.kernel.ExecutablePath());
    if (!platform_.files.IsWritableFolder(folder)) {
        const std::string own = platform_.files.UserConfigFolder();
        if (!own.empty()) folder = own;
    }
    s.ConfigFileName = folder + ExtractFileName(s.ConfigFileName);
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
    ApplyPingerSettings();
    view.SetGaugeMaxValue(Control::Gauge1, s.IncomingDatarate);
    view.SetGaugeMaxValue(Control::Gauge2, s.OutgoingDatarate);
    s.InternetIfIndex = 0;
    view.SetCaption(Control::Label3, "since: " + s.TrafficSinceDate + " at " + s.TrafficSinceTime);
    view.SetCaption(Control::Label4, Int64ToStr(s.IncomingTraffic) + " Bytes");
    view.SetCaption(Control::Label5, Int64ToStr(s.OutgoingTraffic) + " Bytes");
    view.SetTimerInterval(s.IntervalDuration);
    s.Connected = false;
    s.LastInOctets = -1;
    s.LastOutOctets = -1;
    CheckConnection();
    view.SetTimerEnabled(true);
    s.PingsDue = 3;
}

void Tmain::FormShow() {
    view_->HideOwnerWindow();
}

void Tmain::SaveConfiguration() {
    if (!keepUserFile_) WriteConfigFile(state_, platform_);
}

void Tmain::FormClose() {
    SaveConfiguration();
    // No tick may run once the close has gone through.
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    if (pinger_) pinger_->Cancel();
    pinger_.reset();
}

void Tmain::SessionEnding() {
    if (view_ != nullptr) view_->SetTimerEnabled(false);
    SaveConfiguration();
}

void Tmain::ApplyPingerSettings() {
    pinger_->SetTimeout(state_.IntervalDuration >> 1);
    pinger_->SetBlocksize(16);
    pinger_->SetTimeToLive(116);
    pinger_->SetOnPing([this](TICMP* sender, std::int32_t status, std::int32_t ip, std::int32_t roundtime) {
        Pong(sender, status, ip, roundtime);
    });
}

void Tmain::RenewPinger() {
    if (pinger_) pinger_->Cancel();
    pinger_.reset();
    pinger_ = std::make_unique<TPing>(platform_);
    ApplyPingerSettings();
}

}  // namespace tessarin
