#include "monitor/supervisor_tick.h"

#include "base/scope_exit.h"

namespace tessarin {

SupervisorTick::SupervisorTick(MonitorState& state, Toolkit& toolkit, MainView& view, Recorder& recorder,
                               ConnectionWatch& watch, PingBursts& bursts, TrafficMeter& meter)
    : state_(state), toolkit_(toolkit), view_(view), recorder_(recorder), watch_(watch), bursts_(bursts),
      meter_(meter) {}

void SupervisorTick::OnTimer() {
    if (toolkit_.CloseRequested()) return;
    // Also on a tick inside another one's waits: the minute's write is due by the clock, and
    // the record never waits or pumps, so it cannot run twice.
    recorder_.Heartbeat();
    if (busy_) return;
    busy_ = true;
    ScopeExit notBusy([this] { busy_ = false; });
    MonitorState& s = state_;

    // A ping component that has stopped answering is replaced.
    if (s.UnansweredPings > 32) {
        view_.SetTimerEnabled(false);
        s.UnansweredPings = 0;
        bursts_.RenewPinger();
        view_.SetTimerEnabled(true);
    }

    if (s.Connected) {
        watch_.CheckConnection();
        // A close that arrived during the check's waits lets the tick end here.
        if (toolkit_.CloseRequested()) return;
        meter_.UpdateTraffic();
        if (bursts_.RepliesDue() != 0) bursts_.BeginPing();
        if (s.PingClock >= s.PingInterval) bursts_.RequestReplies(3);
    } else if (s.PingClock >= s.PingInterval) {
        watch_.CheckConnection();
        s.PingClock = 0;
    }
    s.PingClock += s.IntervalDuration;
}

}  // namespace tessarin
