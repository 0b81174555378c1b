#pragma once
// The heartbeat: every IntervalDuration milliseconds, supervise a known connection, or retry
// the connection check at the slower PingInterval while none is known. Refers to the state,
// the view, the record (its heartbeat, every tick) and the parts it drives; MainForm keeps them
// all alive longer than the tick.
#include "monitor/connection_watch.h"
#include "monitor/ping_bursts.h"
#include "monitor/traffic_meter.h"
#include "platform/main_view.h"
#include "platform/toolkit.h"
#include "record/recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

class SupervisorTick {
public:
    SupervisorTick(MonitorState& state, Toolkit& toolkit, MainView& view, Recorder& recorder,
                   ConnectionWatch& watch, PingBursts& bursts, TrafficMeter& meter);

    // One tick. A tick that arrives while messages are pumped inside another one does
    // nothing, so no check, report or upload runs twice; once a close is pending, the tick
    // starts nothing more.
    void OnTimer();

private:
    MonitorState& state_;
    Toolkit& toolkit_;
    MainView& view_;
    Recorder& recorder_;
    ConnectionWatch& watch_;
    PingBursts& bursts_;
    TrafficMeter& meter_;
    bool busy_ = false;
};

}  // namespace tessarin
