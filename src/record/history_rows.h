#pragma once
// The rows the record writes: what the accumulator gathered in memory and hands the store
// once a minute. Times are UTC milliseconds.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// The kinds of event, as stored (the text is the file's, so it never changes).
namespace event_kind {
inline constexpr const char* kProgramStarted = "program started";
inline constexpr const char* kProgramEnded = "program ended";
inline constexpr const char* kConnectionFound = "connection found";
inline constexpr const char* kConnectionLost = "connection lost";
inline constexpr const char* kConnectionRenewed = "connection renewed";
inline constexpr const char* kDialBegun = "dial begun";
inline constexpr const char* kDialEnded = "dial ended";
inline constexpr const char* kAddressChanged = "address changed";
inline constexpr const char* kReportWritten = "report written";
inline constexpr const char* kReportFailed = "report failed";
inline constexpr const char* kUploadBegun = "upload begun";
inline constexpr const char* kUploadEnded = "upload ended";
inline constexpr const char* kConfigSaved = "configuration saved";
inline constexpr const char* kConfigFailed = "configuration failed";
}  // namespace event_kind

// One event. `subject` is what it is about (the entry, the server, the new address, a path),
// `previous` the old address of a change, `detail` how or why (the end's kind, the reason,
// the server's last answer, the interface), `code` an answer code or outcome (0 success).
struct EventRow {
    std::int64_t t = 0;
    std::string kind;
    std::string subject;
    std::string previous;
    std::string detail;
    std::optional<std::int64_t> code;
    std::optional<std::int64_t> durationMs;
};

// One burst's summary for one target; no round trips when nothing was answered.
struct BurstRow {
    std::int64_t t = 0;
    std::string target;
    int sent = 0;
    int answered = 0;
    std::optional<std::int64_t> rttMin, rttMedian, rttMax;
};

// The pings of one target in a sample.
struct PingTally {
    std::int64_t sent = 0;
    std::int64_t lost = 0;
    std::int64_t rttSum = 0;  // over the answered ones
    std::optional<std::int64_t> rttMin, rttMax;
    std::int64_t Answered() const { return sent - lost; }
    void Add(const PingTally& other) {
        sent += other.sent;
        lost += other.lost;
        rttSum += other.rttSum;
        if (other.rttMin && (!rttMin || *other.rttMin < *rttMin)) rttMin = other.rttMin;
        if (other.rttMax && (!rttMax || *other.rttMax > *rttMax)) rttMax = other.rttMax;
    }
};

// A minute's sample, or the part of one gathered before an early write: a later part of the
// same minute adds to it.
struct MinuteSample {
    std::int64_t start = 0;        // the minute's first millisecond
    std::int64_t coveredMs = 0;    // time the program was running in it
    std::int64_t connectedMs = 0;  // of that, time with a connection
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;
    std::map<std::string, PingTally> pings;
    // Begun right after the clock jumped (set, or the machine slept): kept, and marked so.
    bool clockJumped = false;
};

// An outage (a known connection lost until one was found again, or the program ended), as far
// as it is known at the write: its length so far, for the longest outage of its hour and day.
// The first mark of an outage, at the loss, counts it.
struct OutageMark {
    std::int64_t start = 0;
    std::int64_t durationMs = 0;
    bool begins = false;
};

struct HistoryBatch {
    std::int64_t now = 0;  // the clock at the write, for the retention (as far as it is settled)
    std::vector<EventRow> events;
    std::vector<BurstRow> bursts;
    std::vector<MinuteSample> minutes;
    std::vector<OutageMark> outages;
    bool Empty() const { return events.empty() && bursts.empty() && minutes.empty() && outages.empty(); }
};

// How long each kind of row is kept.
inline constexpr std::int64_t kMinuteRetentionMs = 35LL * 86'400'000;
inline constexpr std::int64_t kEventRetentionMs = 400LL * 86'400'000;
inline constexpr std::int64_t kRollupRetentionMs = 3653LL * 86'400'000;  // ten years

}  // namespace tessarin
