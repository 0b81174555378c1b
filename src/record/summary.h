#pragma once
// The history summary: per step (local hour, day or month) the share of time connected, the
// outages, the redials, the loss and the round-trip median per target and the bytes; then the
// outages one by one, the address changes and the uploads. Built from rows read back (pure), and written
// as aligned text, CSV or JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/history_reader.h"
#include "record/local_time.h"

namespace tessarin {

enum class SummaryStep { Hour, Day, Month };

struct StepSummary {
    std::int64_t start = 0, end = 0;
    std::int64_t coveredMs = 0, connectedMs = 0;
    std::int64_t outages = 0, longestOutageMs = 0, redials = 0;
    std::int64_t bytesIn = 0, bytesOut = 0;
    struct Target {
        std::int64_t sent = 0, lost = 0;
        std::optional<std::int64_t> rttMedian;
        // False when the file's counts for it make no sense (negative, more lost than sent,
        // a sum past 64 bits): a damaged or foreign file. They are then reported as such.
        bool sound = true;
    };
    std::map<std::string, Target> targets;
    // False as for Target (also more time connected than watched): none of the step's counts is
    // shown as a number.
    bool sound = true;
    // Percent of the watched time with a connection; none when nothing was watched or the
    // counts make no sense.
    std::optional<double> ConnectedPercent() const;
};

struct OutageSummary {
    std::int64_t start = 0, end = 0;
    int redials = 0;
    // "reconnected", "program ended", "record ended" (the program stopped without a word: a
    // crash, a power loss), or "still down" at the range's end.
    std::string endedBy;
};

struct AddressSummary {
    std::int64_t t = 0;
    std::string previous, current, interfaceName;
};

struct UploadSummary {
    std::int64_t t = 0;  // its end
    std::string server;
    bool arrived = false;
    std::string answer;  // the server's last answer, or why nothing was sent
    std::optional<std::int64_t> durationMs;
};

struct HistorySummary {
    std::int64_t since = 0, until = 0;
    SummaryStep step = SummaryStep::Hour;
    std::vector<std::string> targets;  // every target seen, in name order
    std::vector<StepSummary> steps;    // every step of the range, also those with no data
    std::vector<OutageSummary> outages;
    std::vector<AddressSummary> addresses;
    std::vector<UploadSummary> uploads;
    bool HasData() const;
};

// The span whose samples a step is made of: hours for hourly steps, days for the others.
Span SourceSpan(SummaryStep step);
// The start of the step that holds `t`, and of the next one.
std::int64_t StepStart(const TimeZone& zone, SummaryStep step, std::int64_t t);
std::int64_t NextStep(const TimeZone& zone, SummaryStep step, std::int64_t start);

// The most steps one summary holds; a range with more is refused (a larger step, or a shorter
// range, shows it), since each step is a row held in memory and printed.
inline constexpr std::int64_t kMostSummarySteps = 100'000;
// About how many steps of `step` the range holds (at least as many as it does).
std::int64_t StepCount(SummaryStep step, std::int64_t since, std::int64_t until);

// `samples` of SourceSpan(step) from StepStart(since) to until; `events` from some time before
// `since` (an outage that began earlier is then known) to `until`.
HistorySummary Summarize(const TimeZone& zone, std::int64_t since, std::int64_t until, SummaryStep step,
                         const std::vector<SampleRow>& samples, const std::vector<EventRow>& events);

// How far before the range the events are read, so that an outage that began earlier is known.
inline constexpr std::int64_t kOutageLookBackMs = 31 * kDayMs;

// Reads what Summarize needs from the file.
inline HistorySummary ReadSummary(HistoryReader& reader, const TimeZone& zone, std::int64_t since, std::int64_t until,
                                  SummaryStep step) {
    const std::vector<SampleRow> samples = reader.Samples(SourceSpan(step), StepStart(zone, step, since), until);
    const std::vector<EventRow> events = reader.Events(since - kOutageLookBackMs, until);
    return Summarize(zone, since, until, step, samples, events);
}

// The texts of the file (names, addresses, answers) are shown with their control bytes
// escaped in the text and in CSV; a CSV cell that a spreadsheet would take for a formula
// (beginning with "=", "+", "-" or "@") begins with "'" instead. Counts that make no sense are
// "invalid" in the text and CSV and null beside "invalid": true in JSON.
std::string SummaryText(const HistorySummary& summary, const TimeZone& zone);
std::string SummaryCsv(const HistorySummary& summary, const TimeZone& zone);
std::string SummaryJson(const HistorySummary& summary, const TimeZone& zone);

// "1.5 MB", "812 kB", "96 B".
std::string ByteCountText(std::int64_t bytes);

}  // namespace tessarin
