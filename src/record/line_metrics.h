#pragma once
// The line's figures as a fleet's monitoring reads them (Prometheus, node_exporter's textfile
// collector) and as the status command tells them: a Recorder that keeps counts since the start
// of the run and the state of now, in memory only. It is told what the history is told (app/
// hands the monitor a TeeRecorder over both); Snapshot answers what it holds.
//
// Times are milliseconds since 1970 UTC from the clock it is given, taken when a call comes.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/utc_clock.h"
#include "record/recorder.h"

namespace tessarin {

// The upper bounds of the round-trip histogram's buckets, in milliseconds (+Inf follows).
inline constexpr std::array<std::uint32_t, 10> kRoundTripBucketsMs = {5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000};

struct LineMetricsSnapshot {
    std::int64_t startMs = 0;
    bool connected = false;
    std::int64_t stateSinceMs = 0;  // when the connection was last found, renewed or lost; the start before
    std::string address;            // dotted quads; empty when none is known
    std::string interfaceName;
    struct Changes {
        std::uint64_t found = 0, lost = 0, renewed = 0;
    } changes;
    std::uint64_t dialsSucceeded = 0, dialsFailed = 0;
    // The failed ones by their dialer's cause ("other" where it named none).
    std::map<std::string, std::uint64_t> dialsFailedBy;
    struct FailedDial {
        std::int64_t endedMs = 0;
        std::string reason;  // empty where the dialer said nothing but its code
        std::uint32_t code = 0;
    };
    std::optional<FailedDial> lastFailedDial;
    std::uint64_t uploadsDone = 0, uploadsFailed = 0;
    std::int64_t lastGoodUploadMs = 0;  // 0: none this run
    struct Upload {
        std::int64_t endedMs = 0;
        UploadOutcome outcome = UploadOutcome::Done;
        std::string server;
        std::string lastAnswer;
    };
    std::optional<Upload> lastUpload;
    std::uint64_t bytesIn = 0, bytesOut = 0;
    struct Target {
        std::uint64_t sent = 0, lost = 0;
        // Answers per bucket of kRoundTripBucketsMs (not cumulative); the last one is beyond them.
        std::array<std::uint64_t, kRoundTripBucketsMs.size() + 1> answered{};
        std::uint64_t roundTripSumMs = 0;
    };
    std::map<std::string, Target> targets;
    std::uint64_t configSavesFailed = 0, reportSavesFailed = 0;
    // Pings of the last sixty minutes (the current one included), all targets together.
    std::uint64_t hourSent = 0, hourLost = 0;
};

class LineMetrics : public Recorder {
public:
    // `clock` must outlive it.
    explicit LineMetrics(UtcClock& clock);

    void ProgramStarted() override;
    void ProgramEnded(ProgramEnd) override {}
    void ConnectionFound() override;
    void ConnectionLost() override;
    void ConnectionRenewed() override;
    void DialBegun(const std::string&) override {}
    using Recorder::DialEnded;
    void DialEnded(const std::string& entry, std::uint32_t answerCode, const std::string& reason,
                   const std::string& cause) override;
    void AddressChanged(const std::string& oldAddress, const std::string& newAddress,
                        const std::string& interfaceName) override;
    void ReportWritten(const std::string&) override {}
    void ReportFailed(const std::string& reason) override;
    void UploadBegun(const std::string&) override {}
    void UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& lastAnswer) override;
    void ConfigSaved(const std::string&) override {}
    void ConfigFailed(const std::string& reason) override;
    void PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) override;
    void BurstEnded() override {}
    void Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) override;
    void Heartbeat() override {}
    void Flush() override {}
    // The window's questions are the history's to answer (the tee asks it); here the hour is
    // kept as totals only, and there is no picture.
    RecentLine LastHour() override { return {}; }
    std::uint64_t Changes() const override { return stateChanges_; }
    std::string LastDayPicture(std::string& reason) override {
        reason = "the metrics keep no history";
        return {};
    }

    // What it holds now; the last hour's pings as of now.
    LineMetricsSnapshot Snapshot();
    // Grows with every call that changed a state the status tells (connection, address, an
    // upload), so a writer of the status knows when to write it anew.
    std::uint64_t StateChanges() const { return stateChanges_; }

private:
    void NewState(bool connected);
    // The minute's slot of the last hour, emptied when it held an older minute.
    struct MinutePings {
        std::int64_t minute = -1;
        std::uint64_t sent = 0, lost = 0;
    };
    MinutePings& SlotOfNow(std::int64_t now);

    UtcClock& clock_;
    LineMetricsSnapshot held_;
    std::array<MinutePings, 60> hour_{};
    std::uint64_t stateChanges_ = 0;
};

}  // namespace tessarin
