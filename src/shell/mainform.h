#pragma once
// Tmain, the main window: owner of the monitor's state for the whole run, and the home of
// the start-up and close sequences. The toolkit builds the window and calls these handlers.
#include <memory>

#include "net/icmp.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "shell/monitor_state.h"

namespace tessarin {

class Tmain : public MainWindowHandlers {
public:
    explicit Tmain(Platform& platform);

    void FormCreate(MainView& view) override;
    void FormShow() override;
    void FormClose() override;
    void mainTimerTimer() override;
    void Button1Click() override;
    void SessionEnding() override;

    // Supervision, each in its own file under supervision/.
    void CheckConnection();
    void Redial();
    void FindInternetAddress();
    void UpdateTraffic();
    // Ping bursts.
    void BeginPing();
    void Pong(TICMP* sender, std::int32_t status, std::int32_t ip, std::int32_t roundtime);
    // A fresh ping component in place of the current one, with the pinger settings.
    void RenewPinger();

    TPing* Pinger() { return pinger_.get(); }

    MonitorState& State() { return state_; }
    const MonitorState& State() const { return state_; }

private:
    // Writes the configuration file, unless the reading at start failed: the user's file is
    // then kept as it is instead of being replaced by half-read settings.
    void SaveConfiguration();
    void ApplyPingerSettings();
    // "IP :  " with the address, "since: " with the date and time it was found.
    void ShowInternetAddress();

    Platform& platform_;
    MonitorState state_;
    MainView* view_ = nullptr;
    // Lives from the window's creation to its close; replaced by RenewPinger.
    std::unique_ptr<TPing> pinger_;
    bool keepUserFile_ = false;
    // Set while a tick runs: a tick that arrives while messages are pumped inside another one
    // does nothing, so no check, report or upload runs twice.
    bool tickBusy_ = false;
};

// The directory part of a path, with its trailing separator; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);

}  // namespace tessarin
