#pragma once
// The connection watch: whether the machine is online, and what follows from every change:
// the announcement of a connection found (address, report, upload), the unattended redial of
// a lost one, and the Internet address taken from the default route; each step told to the
// record. Refers to the state, the platform, the view, the record and the two parts it acts
// on; MainForm keeps them all alive longer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/ping_bursts.h"
#include "monitor/traffic_meter.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

class ConnectionWatch {
public:
    ConnectionWatch(MonitorState& state, Platform& platform, MainView& view, Recorder& recorder,
                    PingBursts& bursts, TrafficMeter& meter);

    // Asks the system whether a connection exists: redials a lost one, announces a new one,
    // and for the connection that stays writes the report or uploads it again where that
    // failed: the report at the next check that can, quietly; the upload after a pause that
    // grows with each failure (1, 2, 5, 10, then every 30 minutes) until one arrives.
    void CheckConnection();
    // Dials the entry unattended, with the timer off; announces the connection it made.
    void Redial();
    // The next hop and interface of the first default route of `table` (the sorted forward
    // table), with the time it was found; nothing changes when there is none.
    void FindInternetAddress(const ForwardTable& table);

private:
    // "IP :  " with the address, "since: " with the date and time it was found.
    void ShowInternetAddress();
    // The name the system gives the interface, for the record ("ppp0"), else its index.
    std::string InterfaceName(std::uint32_t index);
    // The address found, the report written and uploaded: one reading of the forward table
    // serves the address and the upload's route step.
    void Announce();
    // The report written, and the upload of it, as the record is told them.
    std::string WriteReport();
    // Uploads the report; one that did not arrive is kept for the next try.
    void Upload(const std::string& report, const ForwardTable& table);
    bool Publish(const std::string& report, const ForwardTable& table);
    // What is left undone for the connection that stays: the report, or the upload when its
    // pause has passed.
    void RetryPending();

    // For this connection only: a new or lost one starts afresh.
    bool reportDue_ = false;
    struct PendingUpload {
        std::string report;  // the bytes written, sent again as they were
        int failures = 0;
        std::uint64_t waitedMs = 0;  // checks' intervals since the latest try
    };
    std::optional<PendingUpload> upload_;

    MonitorState& state_;
    Platform& platform_;
    MainView& view_;
    Recorder& recorder_;
    PingBursts& bursts_;
    TrafficMeter& meter_;
};

}  // namespace tessarin
