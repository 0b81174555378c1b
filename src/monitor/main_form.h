#pragma once
// MainForm, the main window's form: owner of the monitor's state and of its parts for the
// whole run, and the home of the creation, show and close sequences. The toolkit builds the
// window and calls these handlers; the parts exist from FormCreate until the form goes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor/connection_watch.h"
#include "monitor/logged_view.h"
#include "monitor/ping_bursts.h"
#include "monitor/supervisor_tick.h"
#include "monitor/traffic_meter.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

class MainForm : public MainWindowHandlers {
public:
    // `configFile` names the configuration file to use; empty, it is found next to the
    // executable or in the user's settings folder. The pings go out as `icmp` found; what
    // happens goes to `recorder` (the line's record). Both must outlive the form.
    MainForm(Platform& platform, IcmpFacility& icmp, Recorder& recorder, std::string configFile = {});
    ~MainForm() override;

    void FormCreate(MainView& view) override;
    void FormShow() override;
    void FormClose() override;
    void OnTimer() override;
    void OnPingButton() override;
    // Draws the last 24 hours of the record into the user's temporary folder and shows the
    // picture with the desktop's viewer.
    void OnHistoryMenu() override;
    void SessionEnding(SessionEndCause cause) override;

    // The parts, from FormCreate on.
    ConnectionWatch& Watch() { return *watch_; }
    PingBursts& Bursts() { return *bursts_; }
    TrafficMeter& Meter() { return *meter_; }

    MonitorState& State() { return state_; }
    const MonitorState& State() const { return state_; }

private:
    // Writes the configuration file, unless the file could not be read at start: the user's
    // file is then kept as it is instead of being replaced by the defaults.
    void SaveConfiguration();
    // WriteConfigFile, told to the record.
    std::string WriteRecordedConfigFile();
    // The status bar's hover text anew when the record's last hour changed or a minute went by.
    void RefreshStatusHint();
    // The run's end, told to the record once.
    void EndRecord(ProgramEnd how);

    // The totals and error counts, as the file holds them.
    struct Counts {
        std::int64_t in = 0;
        std::int64_t out = 0;
        std::vector<std::uint16_t> errors;
    };
    Counts CurrentCounts() const;
    bool CountsChangedSinceSave() const;
    // The file holds `bytes` now, with the counts of this moment.
    void RememberFile(std::string bytes);
    // Writes the file again once a minute while the counts changed, as long as it still holds
    // what this run last read or wrote.
    void KeepFileFresh();
    static constexpr std::uint64_t kFreshSaveMs = 60000;
    static constexpr std::uint64_t kHintRefreshMs = 60000;

    Platform& platform_;
    IcmpFacility& icmp_;
    Recorder& recorder_;
    MonitorState state_;
    std::string configFile_;
    // The toolkit's view with the log in front of it; what every part is given.
    std::unique_ptr<LoggedView> loggedView_;
    MainView* view_ = nullptr;
    std::unique_ptr<TrafficMeter> meter_;
    std::unique_ptr<PingBursts> bursts_;
    std::unique_ptr<ConnectionWatch> watch_;
    std::unique_ptr<SupervisorTick> tick_;
    bool keepUserFile_ = false;
    std::string fileBytes_;
    Counts savedCounts_;
    std::uint64_t sinceSaveMs_ = 0;
    bool userEditedFile_ = false;
    bool freshSaveFailed_ = false;  // the last save of the minute failed (told to the record)
    bool recording_ = false;  // from ProgramStarted until ProgramEnded
    std::uint64_t hintChanges_ = 0;
    std::uint64_t sinceHintMs_ = 0;
    std::string hint_;
};

}  // namespace tessarin
