#include "monitor/ping_bursts.h"

#include <algorithm>

#include "monitor/window_texts.h"

namespace tessarin {

PingBursts::PingBursts(MonitorState& state, Platform& platform, IcmpFacility& icmp, MainView& view,
                       Recorder& recorder)
    : state_(state),
      platform_(platform),
      icmp_(icmp),
      view_(view),
      recorder_(recorder),
      pinger_(std::make_unique<TPing>(platform, icmp)) {}

PingBursts::~PingBursts() {
    ReleasePinger();
}

std::string BurstLogLine(const std::vector<PingBursts::TargetTally>& tally) {
    std::string line = "Ping burst:";
    const char* separator = " ";
    for (const PingBursts::TargetTally& target : tally) {
        const unsigned lost = target.requests > target.replies ? target.requests - target.replies : 0;
        line += separator + AddrToStr(target.address) + " " + std::to_string(target.replies) +
                " replies " + std::to_string(lost) + " lost";
        separator = ", ";
    }
    return line;
}

std::vector<std::pair<std::string, LogLevel>> TargetAnswerChanges(const std::vector<PingBursts::TargetTally>& tally,
                                                                  std::map<IPv4Address, unsigned>& unanswered) {
    std::vector<std::pair<std::string, LogLevel>> lines;
    for (const PingBursts::TargetTally& target : tally) {
        unsigned& count = unanswered[target.address];
        const bool wasSilent = count >= kSilentTargetRequests;
        if (target.replies > 0) {
            if (wasSilent) lines.emplace_back("Ping target " + AddrToStr(target.address) + " answers again", LogLevel::Info);
            count = 0;
            continue;
        }
        count = std::min(count + target.requests, kSilentTargetRequests);  // silent is as far as it counts
        if (!wasSilent && count >= kSilentTargetRequests) {
            lines.emplace_back("Ping target " + AddrToStr(target.address) + " stopped answering", LogLevel::Warning);
        }
    }
    return lines;
}

void PingBursts::RequestReplies(std::uint8_t replies) {
    EndBurst();
    state_.PingsDue = replies;
}

void PingBursts::EndBurst() {
    if (!tally_.empty()) {
        // The tally is info; what changed in which targets answer is the news.
        platform_.eventLog.Write(BurstLogLine(tally_), LogLevel::Info);
        for (const auto& [line, level] : TargetAnswerChanges(tally_, unanswered_)) platform_.eventLog.Write(line, level);
        // A request still out belongs to this burst: the record's burst ends with its outcome.
        if (requestOut_) burstEndDue_ = true;
        else recorder_.BurstEnded();
    }
    tally_.clear();
}

void PingBursts::Settle(bool answered, std::int32_t roundtime) {
    if (!requestOut_) return;
    recorder_.PingOutcome(AddrToStr(*requestOut_), answered,
                          answered && roundtime > 0 ? static_cast<std::uint32_t>(roundtime) : 0);
    requestOut_.reset();
    if (burstEndDue_) {
        burstEndDue_ = false;
        recorder_.BurstEnded();
    }
}

void PingBursts::SettleAsLost() { Settle(false, 0); }

void PingBursts::BeginPing() {
    MonitorState& s = state_;
    if (!pinger_) return;
    // Told once for this connection: a box on every tick would only stand in the user's way.
    if (icmp_.Mode() == IcmpMode::Unavailable && icmpMissingTold_) return;
    pinger_->Cancel();
    // The previous request had its time-out (half a tick) and more: it went unanswered.
    SettleAsLost();
    // Replies to earlier requests reach Pong while this waits; so can a click or a tick. The
    // thread sleeps until a message comes or the pause is over.
    platform_.toolkit.WaitForMessages(pinger_->Timeout() >> 4);
    // Read afresh: what ran during the wait may have changed them, or asked for the close.
    if (s.PingTargetCount == 0 || !pinger_ || platform_.toolkit.CloseRequested()) return;
    const std::uint32_t slot = platform_.toolkit.Random(s.PingTargetCount);
    PingTarget& target = s.PingTargets[slot];
    ++target.Errors;
    ++s.UnansweredPings;
    auto counted = std::find_if(tally_.begin(), tally_.end(),
                                [&](const TargetTally& t) { return t.address == target.Address; });
    if (counted == tally_.end()) counted = tally_.insert(tally_.end(), TargetTally{target.Address});
    ++counted->requests;
    pinger_->SetHostname(AddrToStr(target.Address));
    view_.SetStatusText(PingingStatus(target.Address));
    s.PingClock = 0;
    if (icmp_.Mode() == IcmpMode::Unavailable) {
        icmpMissingTold_ = true;
        platform_.eventLog.Write(NoIcmpLogLine(platform_.kernel.ExecutablePath()), LogLevel::Error);
        pinger_->Ping();  // raises "No ICMP available": no request went out
        return;
    }
    // Out before the call: through the library, the outcome comes inside it.
    requestOut_ = target.Address;
    try {
        pinger_->Ping();
    } catch (...) {
        requestOut_.reset();
        throw;
    }
}

void PingBursts::Pong(TPing* /*sender*/, std::int32_t status, IPv4Address ip, std::int32_t roundtime) {
    MonitorState& s = state_;
    s.UnansweredPings = 0;
    if (status != 0) {
        SettleAsLost();
        view_.SetStatusText(kStatusPingFailed);
        return;
    }
    // A late reply to a request already counted lost changes nothing in the record.
    if (requestOut_ && *requestOut_ == ip) Settle(true, roundtime);
    const bool burstRunning = s.PingsDue > 0;
    if (burstRunning) --s.PingsDue;
    view_.SetStatusText(ReplyStatus(s.PingsDue, ip, roundtime));
    for (std::size_t i = 0; i < s.PingTargetCount; ++i) {
        PingTarget& target = s.PingTargets[i];
        if (target.Address == ip && target.Errors > 0) --target.Errors;
    }
    for (TargetTally& target : tally_) {
        if (target.address == ip) ++target.replies;
    }
    // The last reply due ends the burst.
    if (burstRunning && s.PingsDue == 0) EndBurst();
}

void PingBursts::ApplyPingerSettings() {
    if (!pinger_) return;
    pinger_->SetTimeout(state_.IntervalDuration >> 1);
    pinger_->SetBlocksize(16);
    pinger_->SetTimeToLive(116);
    pinger_->SetOnPing([this](TPing* sender, std::int32_t status, IPv4Address ip, std::int32_t roundtime) {
        Pong(sender, status, ip, roundtime);
    });
}

void PingBursts::RenewPinger() {
    if (platform_.toolkit.CloseRequested()) return;  // the close releases the component
    ReleasePinger();
    pinger_ = std::make_unique<TPing>(platform_, icmp_);
    ApplyPingerSettings();
    NewConnection();  // after a redial, or in place of a component that stopped answering
}

void PingBursts::ReleasePinger() {
    // The request out gets no outcome from a component that goes: the record counts it neither
    // way, and a burst waiting on it ends.
    requestOut_.reset();
    if (burstEndDue_) {
        burstEndDue_ = false;
        recorder_.BurstEnded();
    }
    if (pinger_) pinger_->Cancel();
    pinger_.reset();
}

}  // namespace tessarin
