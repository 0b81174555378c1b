#include "monitor/supervisor_tick.h"

#include "base/scope_exit.h"

namespace tessarin {

SupervisorTick::SupervisorTick(MonitorState& state, Toolkit& toolkit, MainView& view,
                               ConnectionWatch& watch, PingBursts& bursts, TrafficMeter& meter)
    : state_(state), toolkit_(toolkit), view_(view), watch_(watch), bursts_(bursts), meter_(meter) {}

void SupervisorTick::OnTimer() {
    if (busy_ || toolkit_.CloseRequested()) return;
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
