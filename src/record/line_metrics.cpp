#include "record/line_metrics.h"

#include <algorithm>

namespace tessarin {

namespace {
constexpr std::int64_t kMinuteMs = 60000;
}

LineMetrics::LineMetrics(UtcClock& clock) : clock_(clock) {
    held_.startMs = clock_.NowUtcMs();
    held_.stateSinceMs = held_.startMs;
}

void LineMetrics::ProgramStarted() {
    held_.startMs = clock_.NowUtcMs();
    held_.stateSinceMs = held_.startMs;
    ++stateChanges_;
}

void LineMetrics::NewState(bool connected) {
    held_.connected = connected;
    held_.stateSinceMs = clock_.NowUtcMs();
    ++stateChanges_;
}

void LineMetrics::ConnectionFound() {
    ++held_.changes.found;
    NewState(true);
}

void LineMetrics::ConnectionLost() {
    ++held_.changes.lost;
    NewState(false);
}

void LineMetrics::ConnectionRenewed() {
    ++held_.changes.renewed;
    NewState(true);
}

namespace {

// A cause stands in a label value: a name of lower case letters and "_", or "other".
std::string CauseLabel(const std::string& cause) {
    const bool plain = !cause.empty() && cause.size() <= 32 &&
                       std::all_of(cause.begin(), cause.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    return plain ? cause : "other";
}

}  // namespace

void LineMetrics::DialEnded(const std::string&, std::uint32_t answerCode, const std::string& reason,
                            const std::string& cause) {
    if (answerCode == 0) {
        ++held_.dialsSucceeded;
        return;
    }
    ++held_.dialsFailed;
    ++held_.dialsFailedBy[CauseLabel(cause)];
    held_.lastFailedDial = LineMetricsSnapshot::FailedDial{clock_.NowUtcMs(), reason, answerCode};
    ++stateChanges_;
}

void LineMetrics::AddressChanged(const std::string&, const std::string& newAddress, const std::string& interfaceName) {
    held_.address = newAddress;
    held_.interfaceName = interfaceName;
    ++stateChanges_;
}

void LineMetrics::ReportFailed(const std::string&) {
    ++held_.reportSavesFailed;
}

void LineMetrics::UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& lastAnswer) {
    const std::int64_t now = clock_.NowUtcMs();
    if (outcome == UploadOutcome::Done) {
        ++held_.uploadsDone;
        held_.lastGoodUploadMs = now;
    } else {
        ++held_.uploadsFailed;
    }
    held_.lastUpload = LineMetricsSnapshot::Upload{now, outcome, server, lastAnswer};
    ++stateChanges_;
}

void LineMetrics::ConfigFailed(const std::string&) {
    ++held_.configSavesFailed;
}

LineMetrics::MinutePings& LineMetrics::SlotOfNow(std::int64_t now) {
    const std::int64_t minute = now / kMinuteMs;
    MinutePings& slot = hour_[static_cast<std::size_t>(minute % 60)];
    if (slot.minute != minute) slot = MinutePings{minute, 0, 0};
    return slot;
}

void LineMetrics::PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) {
    LineMetricsSnapshot::Target& figures = held_.targets[target];
    MinutePings& minute = SlotOfNow(clock_.NowUtcMs());
    ++figures.sent;
    ++minute.sent;
    if (!answered) {
        ++figures.lost;
        ++minute.lost;
        return;
    }
    std::size_t bucket = 0;
    while (bucket < kRoundTripBucketsMs.size() && roundTripMs > kRoundTripBucketsMs[bucket]) ++bucket;
    ++figures.answered[bucket];
    figures.roundTripSumMs += roundTripMs;
}

void LineMetrics::Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) {
    held_.bytesIn += bytesIn;
    held_.bytesOut += bytesOut;
}

LineMetricsSnapshot LineMetrics::Snapshot() {
    const std::int64_t minute = clock_.NowUtcMs() / kMinuteMs;
    held_.hourSent = 0;
    held_.hourLost = 0;
    for (const MinutePings& slot : hour_) {
        if (slot.minute < 0 || slot.minute <= minute - 60 || slot.minute > minute) continue;
        held_.hourSent += slot.sent;
        held_.hourLost += slot.lost;
    }
    return held_;
}

}  // namespace tessarin
