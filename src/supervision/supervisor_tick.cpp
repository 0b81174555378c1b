// The heartbeat: every IntervalDuration milliseconds, supervise a known connection, or retry
// the connection check at the slower PingInterval while none is known.
#include "shell/mainform.h"
#include "shell/scope_exit.h"

namespace tessarin {

void Tmain::mainTimerTimer() {
    if (tickBusy_) return;
    tickBusy_ = true;
    ScopeExit notBusy([this] { tickBusy_ = false; });
    MonitorState& s = state_;

    // A ping component that has stopped answering is replaced.
    if (s.UnansweredPings > 32) {
        view_->SetTimerEnabled(false);
        s.UnansweredPings = 0;
        RenewPinger();
        view_->SetTimerEnabled(true);
    }

    if (s.Connected) {
        CheckConnection();
        UpdateTraffic();
        if (s.PingsDue != 0) BeginPing();
        if (s.PingClock >= s.PingInterval) s.PingsDue = 3;
    } else if (s.PingClock >= s.PingInterval) {
        CheckConnection();
        s.PingClock = 0;
    }
    s.PingClock += s.IntervalDuration;
}

}  // namespace tessarin
