#pragma once
// The record as the monitor parts see it: a Recorder that gathers what it is told in memory
// and writes it to the history file once a minute, in one transaction, and at once on Flush
// and at the program's end. Never a write per tick or per ping.
//
// It never stops the monitor: a file that cannot be written (locked, a full disk, read-only)
// costs one line in the log, not one per minute, and what was gathered is held (up to a week
// of it) and written at a later minute that succeeds. A damaged file, one that is not a
// database, or one this program did not make (HistoryStore), is moved aside under its name
// plus the date, and a new one is started.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/utc_clock.h"
#include "record/history_store.h"
#include "record/local_time.h"
#include "record/recorder.h"

namespace tessarin {

class HistoryRecorder : public Recorder {
public:
    // Every argument must outlive the recorder.
    HistoryRecorder(HistoryStore& store, UtcClock& clock, const TimeZone& zone, EventLog& log);

    void ProgramStarted() override;
    void ProgramEnded(ProgramEnd how) override;
    void ConnectionFound() override;
    void ConnectionLost() override;
    void ConnectionRenewed() override;
    void DialBegun(const std::string& entry) override;
    using Recorder::DialEnded;
    void DialEnded(const std::string& entry, std::uint32_t answerCode, const std::string& reason,
                   const std::string& cause) override;
    void AddressChanged(const std::string& oldAddress, const std::string& newAddress,
                        const std::string& interfaceName) override;
    void ReportWritten(const std::string& path) override;
    void ReportFailed(const std::string& reason) override;
    void UploadBegun(const std::string& server) override;
    void UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& lastAnswer) override;
    void ConfigSaved(const std::string& path) override;
    void ConfigFailed(const std::string& reason) override;
    void PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) override;
    void BurstEnded() override;
    void Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) override;
    void Heartbeat() override;
    void Flush() override;
    RecentLine LastHour() override;
    std::uint64_t Changes() const override { return changes_; }
    std::string LastDayPicture(std::string& reason) override;

    // Whether the last write failed (what is held waits for the next minute).
    bool WriteFailing() const { return failing_; }
    // The number of events and minute samples held for the next write.
    std::size_t HeldEvents() const { return pending_.events.size(); }
    std::size_t HeldMinutes() const { return pending_.minutes.size(); }

    // A gap longer than this between two calls while running (a suspended machine, a clock set
    // forward) counts as time not watched.
    static constexpr std::int64_t kLongestGapMs = 10 * kMinuteMs;
    // How long each statement of the picture's read may take: it runs in the monitor's loop.
    static constexpr std::chrono::milliseconds kPictureReadLimit{2000};

private:
    struct BurstTarget {
        int sent = 0;
        std::vector<std::int64_t> roundTrips;
    };

    std::int64_t Advance();
    void CountUpTo(std::int64_t until);
    void CloseMinute();
    void AddEvent(std::int64_t t, const char* kind, std::string subject = {}, std::string detail = {});
    void EndOutage(std::int64_t now);
    void Write(std::int64_t now);
    void TryWrite(std::int64_t now);
    void Bound();

    HistoryStore& store_;
    UtcClock& clock_;
    const TimeZone& zone_;
    EventLog& log_;

    bool started_ = false;         // the first call has set the minute
    bool running_ = false;         // between ProgramStarted and ProgramEnded
    bool connected_ = false;
    std::optional<std::int64_t> outageStart_;
    std::int64_t countedUntil_ = 0;  // time up to which the current minute has been counted
    std::int64_t nextWrite_ = 0;
    MinuteSample current_;
    HistoryBatch pending_;
    std::map<std::string, std::int64_t> dialStarts_, uploadStarts_;
    std::map<std::string, BurstTarget> burst_;
    bool failing_ = false;
    // The last hour for LastHour: the pings of each minute closed, the outages ended.
    struct RecentMinute {
        std::int64_t start = 0;
        std::map<std::string, PingTally> pings;
    };
    std::deque<RecentMinute> recentMinutes_;
    std::deque<std::pair<std::int64_t, std::int64_t>> recentOutages_;  // start, end
    std::optional<RecentLine::Upload> lastUpload_;
    std::uint64_t changes_ = 0;
};

}  // namespace tessarin
