#pragma once
// Ping bursts: echo requests that keep traffic on the line, one per tick to a target picked
// at random, until the replies asked for came back; and the count of unanswered requests per
// target. Each request's outcome and each burst's end go to the record. Owns the one ping
// component from the window's creation to its close. Refers to the state, the platform, the
// ICMP facility, the view and the record, which MainForm keeps alive longer than the bursts.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/icmp.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

class PingBursts {
public:
    // Makes the ping component; ApplyPingerSettings gives it the settings once they are read.
    PingBursts(MonitorState& state, Platform& platform, IcmpFacility& icmp, MainView& view, Recorder& recorder);
    ~PingBursts();
    PingBursts(const PingBursts&) = delete;
    PingBursts& operator=(const PingBursts&) = delete;

    // Asks for `replies` more replies in place of those still due: a burst. A burst still
    // running is over then, and its tally goes to the log.
    void RequestReplies(std::uint8_t replies);
    std::uint8_t RepliesDue() const { return state_.PingsDue; }
    // The Ping button: a burst of nine.
    void OnPingButton() { RequestReplies(9); }

    // One request of the burst, after a pause of the component's Timeout / 16 ms in which
    // messages are handled. Without any
    // ICMP facility the first one of a connection raises "No ICMP available" and logs the
    // way to the right; none is tried after it until NewConnection or the next start.
    void BeginPing();
    // A connection other than the one pinged so far (found, or redialled): pinging is tried
    // again on it.
    void NewConnection() { icmpMissingTold_ = false; }
    // The outcome of a request, from the component.
    void Pong(TPing* sender, std::int32_t status, IPv4Address ip, std::int32_t roundtime);
    // A fresh ping component in place of the current one, with the pinger settings.
    void RenewPinger();
    // Time-out from the interval, block size, TTL and the outcome handler.
    void ApplyPingerSettings();
    // The close: the component stops and goes; no request is sent after this.
    void ReleasePinger();

    TPing* Pinger() { return pinger_.get(); }

    // Requests and replies of one burst for one target, in the order the targets were first
    // pinged in it.
    struct TargetTally {
        IPv4Address address;
        unsigned requests = 0;
        unsigned replies = 0;
    };

private:
    // Writes "Ping burst: <address> <n> replies <m> lost, ..." for the burst so far, if it
    // sent anything, and starts a new tally.
    void EndBurst();
    // The record's side: the request out gets its outcome, a reply or, when the next request
    // is due first, a loss; a burst ends in the record once its last request has one.
    void Settle(bool answered, std::int32_t roundtime);
    void SettleAsLost();

    MonitorState& state_;
    Platform& platform_;
    IcmpFacility& icmp_;
    MainView& view_;
    Recorder& recorder_;
    std::unique_ptr<TPing> pinger_;
    std::vector<TargetTally> tally_;
    // Requests in a row each target left unanswered, over bursts and connections, counted as far
    // as kSilentTargetRequests.
    std::map<IPv4Address, unsigned> unanswered_;
    // The connection has been told that no ICMP is available.
    bool icmpMissingTold_ = false;
    std::optional<IPv4Address> requestOut_;  // the target of the request without an outcome yet
    bool burstEndDue_ = false;               // the burst ended with a request still out
};

// The log line of a burst's tally; a reply beyond the requests counts no loss.
std::string BurstLogLine(const std::vector<PingBursts::TargetTally>& tally);
// A target is silent once this many requests in a row went unanswered.
inline constexpr unsigned kSilentTargetRequests = 3;
// What the burst changed in which targets answer, as log lines: a warning for a target that
// has just become silent, info for a silent one that answered again; nothing else, so a dead
// target is one warning and not one a burst. `unanswered` is kept from burst to burst.
std::vector<std::pair<std::string, LogLevel>> TargetAnswerChanges(const std::vector<PingBursts::TargetTally>& tally,
                                                                  std::map<IPv4Address, unsigned>& unanswered);

}  // namespace tessarin
