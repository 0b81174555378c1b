#include "record/history_recorder.h"

#include <algorithm>
#include <stdexcept>

#include "record/history_reader.h"
#include "record/picture.h"

namespace tessarin {

namespace {

std::int64_t MinuteOf(std::int64_t t) { return t - ((t % kMinuteMs) + kMinuteMs) % kMinuteMs; }

const char* EndText(ProgramEnd how) {
    switch (how) {
        case ProgramEnd::Close: return "close";
        case ProgramEnd::SessionEnd: return "session end";
        case ProgramEnd::Signal: return "signal";
    }
    return "close";
}

bool Empty(const MinuteSample& sample) {
    return sample.coveredMs == 0 && sample.bytesIn == 0 && sample.bytesOut == 0 && sample.pings.empty();
}

// What is held while the file cannot be written: a week of minutes, and as many events.
constexpr std::size_t kMostHeldMinutes = 7 * 1440;
constexpr std::size_t kMostHeldEvents = 50'000;

template <typename Rows>
void KeepNewest(Rows& rows, std::size_t most) {
    if (rows.size() > most) rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() - most));
}

}  // namespace

HistoryRecorder::HistoryRecorder(HistoryStore& store, UtcClock& clock, const TimeZone& zone, EventLog& log)
    : store_(store), clock_(clock), zone_(zone), log_(log) {}

void HistoryRecorder::CountUpTo(std::int64_t until) {
    if (running_ && until > countedUntil_) {
        current_.coveredMs += until - countedUntil_;
        if (connected_) current_.connectedMs += until - countedUntil_;
    }
    countedUntil_ = until;
}

void HistoryRecorder::CloseMinute() {
    // Kept for LastHour, and no longer than an hour also when nobody asks.
    while (!recentMinutes_.empty() && recentMinutes_.front().start + kHourMs < current_.start) {
        recentMinutes_.pop_front();
    }
    if (!current_.pings.empty()) recentMinutes_.push_back({current_.start, current_.pings});
    if (!Empty(current_)) pending_.minutes.push_back(current_);
    const std::int64_t start = current_.start;
    current_ = MinuteSample{};
    current_.start = start;
}

// Brings the minutes up to now and answers now. Each minute that ended becomes a sample.
std::int64_t HistoryRecorder::Advance() {
    const std::int64_t now = clock_.NowUtcMs();
    if (!started_) {
        started_ = true;
        current_.start = MinuteOf(now);
        countedUntil_ = now;
        nextWrite_ = current_.start + kMinuteMs;
        return now;
    }
    if (now < countedUntil_ || now - countedUntil_ > kLongestGapMs) {
        // The clock was set, or the machine slept: the time between is not counted, and the
        // minute begun under the new clock is marked. What was gathered goes at the next
        // heartbeat.
        CloseMinute();
        current_.start = MinuteOf(now);
        current_.clockJumped = true;
        countedUntil_ = now;
        nextWrite_ = now;
        return now;
    }
    while (now >= current_.start + kMinuteMs) {
        CountUpTo(current_.start + kMinuteMs);
        CloseMinute();
        current_.start += kMinuteMs;
    }
    CountUpTo(now);
    return now;
}

void HistoryRecorder::AddEvent(std::int64_t t, const char* kind, std::string subject, std::string detail) {
    EventRow row;
    row.t = t;
    row.kind = kind;
    row.subject = std::move(subject);
    row.detail = std::move(detail);
    pending_.events.push_back(std::move(row));
}

void HistoryRecorder::EndOutage(std::int64_t now) {
    if (!outageStart_) return;
    pending_.outages.push_back({*outageStart_, now - *outageStart_, false});
    while (!recentOutages_.empty() && recentOutages_.front().second + kHourMs < now) recentOutages_.pop_front();
    recentOutages_.emplace_back(*outageStart_, now);
    outageStart_.reset();
}

void HistoryRecorder::ProgramStarted() {
    const std::int64_t now = Advance();
    ++changes_;
    running_ = true;
    AddEvent(now, event_kind::kProgramStarted);
}

void HistoryRecorder::ProgramEnded(ProgramEnd how) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kProgramEnded, {}, EndText(how));
    EndOutage(now);
    running_ = false;
    connected_ = false;
    Flush();
}

void HistoryRecorder::ConnectionFound() {
    const std::int64_t now = Advance();
    ++changes_;
    AddEvent(now, event_kind::kConnectionFound);
    EndOutage(now);
    connected_ = true;
}

void HistoryRecorder::ConnectionRenewed() {
    const std::int64_t now = Advance();
    ++changes_;
    AddEvent(now, event_kind::kConnectionRenewed);
    EndOutage(now);
    connected_ = true;
}

void HistoryRecorder::ConnectionLost() {
    const std::int64_t now = Advance();
    ++changes_;
    AddEvent(now, event_kind::kConnectionLost);
    if (connected_ && !outageStart_) {
        outageStart_ = now;
        pending_.outages.push_back({now, 0, true});
    }
    connected_ = false;
}

void HistoryRecorder::DialBegun(const std::string& entry) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kDialBegun, entry);
    dialStarts_[entry] = now;
}

void HistoryRecorder::DialEnded(const std::string& entry, std::uint32_t answerCode, const std::string& reason,
                                const std::string& /*cause*/) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kDialEnded, entry, reason);
    pending_.events.back().code = answerCode;
    if (const auto begun = dialStarts_.find(entry); begun != dialStarts_.end()) {
        pending_.events.back().durationMs = now - begun->second;
        dialStarts_.erase(begun);
    }
}

void HistoryRecorder::AddressChanged(const std::string& oldAddress, const std::string& newAddress,
                                     const std::string& interfaceName) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kAddressChanged, newAddress, interfaceName);
    pending_.events.back().previous = oldAddress;
}

void HistoryRecorder::ReportWritten(const std::string& path) { AddEvent(Advance(), event_kind::kReportWritten, path); }

void HistoryRecorder::ReportFailed(const std::string& reason) {
    AddEvent(Advance(), event_kind::kReportFailed, {}, reason);
}

void HistoryRecorder::UploadBegun(const std::string& server) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kUploadBegun, server);
    uploadStarts_[server] = now;
}

void HistoryRecorder::UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& lastAnswer) {
    const std::int64_t now = Advance();
    AddEvent(now, event_kind::kUploadEnded, server, lastAnswer);
    lastUpload_ = RecentLine::Upload{LocalMinuteText(zone_, now).substr(11), outcome, lastAnswer};
    ++changes_;
    pending_.events.back().code = outcome == UploadOutcome::Done ? 0 : 1;
    if (const auto begun = uploadStarts_.find(server); begun != uploadStarts_.end()) {
        pending_.events.back().durationMs = now - begun->second;
        uploadStarts_.erase(begun);
    }
}

void HistoryRecorder::ConfigSaved(const std::string& path) { AddEvent(Advance(), event_kind::kConfigSaved, path); }

void HistoryRecorder::ConfigFailed(const std::string& reason) {
    AddEvent(Advance(), event_kind::kConfigFailed, {}, reason);
}

void HistoryRecorder::PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) {
    Advance();
    PingTally one;
    one.sent = 1;
    if (answered) {
        one.rttSum = roundTripMs;
        one.rttMin = one.rttMax = roundTripMs;
    } else {
        one.lost = 1;
    }
    current_.pings[target].Add(one);
    BurstTarget& burst = burst_[target];
    ++burst.sent;
    if (answered) burst.roundTrips.push_back(roundTripMs);
}

void HistoryRecorder::BurstEnded() {
    const std::int64_t now = Advance();
    ++changes_;
    for (auto& [target, burst] : burst_) {
        BurstRow row;
        row.t = now;
        row.target = target;
        row.sent = burst.sent;
        row.answered = static_cast<int>(burst.roundTrips.size());
        if (!burst.roundTrips.empty()) {
            std::sort(burst.roundTrips.begin(), burst.roundTrips.end());
            row.rttMin = burst.roundTrips.front();
            row.rttMax = burst.roundTrips.back();
            // The lower middle of an even count, so the median is a round trip that was seen.
            row.rttMedian = burst.roundTrips[(burst.roundTrips.size() - 1) / 2];
        }
        pending_.bursts.push_back(std::move(row));
    }
    burst_.clear();
}

void HistoryRecorder::Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) {
    Advance();
    current_.bytesIn += static_cast<std::int64_t>(bytesIn);
    current_.bytesOut += static_cast<std::int64_t>(bytesOut);
}

void HistoryRecorder::Heartbeat() {
    const std::int64_t now = Advance();
    if (now < nextWrite_) return;
    nextWrite_ = MinuteOf(now) + kMinuteMs;
    Write(now);
}

void HistoryRecorder::Flush() {
    const std::int64_t now = Advance();
    // The minute so far; what follows in the same minute adds to it in the file.
    CloseMinute();
    nextWrite_ = MinuteOf(now) + kMinuteMs;
    Write(now);
}

RecentLine HistoryRecorder::LastHour() {
    const std::int64_t now = Advance();
    const std::int64_t from = now - kHourMs;
    // What ended before the hour goes; a minute that reaches into it still counts whole.
    while (!recentMinutes_.empty() && recentMinutes_.front().start + kMinuteMs <= from) recentMinutes_.pop_front();
    while (!recentOutages_.empty() && recentOutages_.front().second <= from) recentOutages_.pop_front();
    RecentLine line;
    const auto add = [&](const std::map<std::string, PingTally>& pings) {
        for (const auto& [target, tally] : pings) {
            RecentLine::Pings& sum = line.targets[target];
            sum.sent += tally.sent;
            sum.lost += tally.lost;
        }
    };
    for (const RecentMinute& minute : recentMinutes_) add(minute.pings);
    add(current_.pings);
    for (const auto& [start, end] : recentOutages_) {
        ++line.outages;
        line.downMs += end - std::max(start, from);
    }
    if (outageStart_) {
        ++line.outages;
        line.downMs += now - std::max(*outageStart_, from);
        line.down = true;
    }
    line.lastUpload = lastUpload_;
    return line;
}

std::string HistoryRecorder::LastDayPicture(std::string& reason) {
    Flush();
    const std::int64_t now = clock_.NowUtcMs();
    try {
        HistoryReader reader(store_.Path(), kPictureReadLimit);
        return PictureSvg(ReadPicture(reader, now - kDayMs, now, now), zone_);
    } catch (const std::exception& error) {
        reason = "cannot read '" + store_.Path() + "': " + error.what();
        return {};
    }
}

void HistoryRecorder::TryWrite(std::int64_t now) {
    // An outage still under way counts with its length so far, for the longest of its day.
    const bool open = outageStart_.has_value();
    if (open) pending_.outages.push_back({*outageStart_, now - *outageStart_, false});
    pending_.now = now;
    try {
        store_.Write(pending_);
    } catch (...) {
        if (open) pending_.outages.pop_back();
        throw;
    }
    pending_ = HistoryBatch{};
}

void HistoryRecorder::Write(std::int64_t now) {
    if (pending_.Empty() && !outageStart_) return;
    std::string problem;
    try {
        try {
            TryWrite(now);
        } catch (const SqliteError& error) {
            if (!error.Damaged()) throw;
            const std::string aside = store_.MoveAside(LocalDateText(zone_, now));
            log_.Write("History: '" + store_.Path() + (error.NotOurs() ? "' is not this program's record (" : "' is damaged (") +
                       error.what() + "); moved to '" + aside +
                       "', a new one is started",
                       LogLevel::Error);
            TryWrite(now);
        }
        if (failing_) log_.Write("History: writing to '" + store_.Path() + "' again");
        failing_ = false;
        return;
    } catch (const std::exception& error) {
        problem = error.what();
    }
    Bound();
    if (!failing_) {
        log_.Write("History: cannot write '" + store_.Path() + "': " + problem + "; trying again every minute",
                   LogLevel::Error);
    }
    failing_ = true;
}

void HistoryRecorder::Bound() {
    KeepNewest(pending_.minutes, kMostHeldMinutes);
    KeepNewest(pending_.events, kMostHeldEvents);
    KeepNewest(pending_.bursts, kMostHeldEvents);
    KeepNewest(pending_.outages, kMostHeldEvents);
}

}  // namespace tessarin
