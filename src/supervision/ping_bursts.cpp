// Bursts of echo requests that keep traffic on the line, one per tick to a target picked at
// random, until enough replies came back; and the count of unanswered requests per target.
#include "shell/mainform.h"

namespace tessarin {

void Tmain::BeginPing() {
    MonitorState& s = state_;
    pinger_->Cancel();
    // Replies to earlier requests reach Pong while this waits; so can a click or a tick.
    const std::uint32_t passes = pinger_->Timeout() >> 4;
    for (std::uint32_t i = 0; i < passes; ++i) {
        platform_.toolkit.ProcessMessages();
        platform_.kernel.Sleep(1);
    }
    // Read afresh: what ran during the wait may have changed them.
    if (s.PingTargetCount == 0 || !pinger_) return;
    const std::uint32_t slot = platform_.toolkit.Random(s.PingTargetCount);
    PingTarget& target = s.PingTargets[slot];
    ++target.Errors;
    ++s.UnansweredPings;
    const std::string address = AddrToStr(target.Address);
    pinger_->SetHostname(address);
    view_->SetStatusText("pinging " + address + " ...");
    s.PingClock = 0;
    pinger_->Ping();
}

void Tmain::Pong(TICMP* /*sender*/, std::int32_t status, std::int32_t ip, std::int32_t roundtime) {
    MonitorState& s = state_;
    s.UnansweredPings = 0;
    if (status != 0) {
        view_->SetStatusText("ping failed");
        return;
    }
    if (s.PingsDue > 0) --s.PingsDue;
    const auto address = static_cast<IPv4Address>(ip);
    view_->SetStatusText(std::to_string(s.PingsDue) + ": ping " + AddrToStr(address) + " in " +
                         std::to_string(roundtime) + "ms");
    for (std::size_t i = 0; i < s.PingTargetCount; ++i) {
        PingTarget& target = s.PingTargets[i];
        if (target.Address == address && target.Errors > 0) --target.Errors;
    }
}

void Tmain::Button1Click() {
    state_.PingsDue = 9;
}

}  // namespace tessarin
