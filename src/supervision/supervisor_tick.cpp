// The heartbeat: every IntervalDuration milliseconds, supervise a known connection, or retry
// the connection check at the slower PingInterval while none is known.
#include "shell/mainform.h"

namespace tessarin {

namespace {

// Clears the busy flag on every way out of the tick, also when a step throws.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

}  // namespace

void Tmain::mainTimerTimer() {
    if (tickBusy_) return;
    BusyScope busy(tickBusy_);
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
