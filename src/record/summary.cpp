#include "record/summary.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/control_characters.h"
#include "base/windows_1252.h"

namespace tessarin {

namespace {

constexpr const char* kInvalid = "invalid";

// A count read from the file added to a sum: a negative one, or a sum past 64 bits, makes no
// sense, and the sum is not shown.
void AddCount(std::int64_t& sum, std::int64_t value, bool& sound) {
    if (value < 0 || __builtin_add_overflow(sum, value, &sum)) sound = false;
}

// A text of the file as a terminal gets it.
std::string Shown(const std::string& text) {
    return EscapeControlCharacters(text);
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string StepName(SummaryStep step) {
    switch (step) {
        case SummaryStep::Hour: return "hour";
        case SummaryStep::Day: return "day";
        case SummaryStep::Month: return "month";
    }
    return "hour";
}

std::string StepLabel(const TimeZone& zone, SummaryStep step, std::int64_t start) {
    switch (step) {
        case SummaryStep::Hour: return LocalMinuteText(zone, start);
        case SummaryStep::Day: return LocalDateText(zone, start);
        case SummaryStep::Month: return LocalMonthText(zone, start);
    }
    return LocalMinuteText(zone, start);
}

std::optional<double> LossPercent(const StepSummary::Target& target) {
    if (target.sent == 0 || !target.sound) return std::nullopt;
    return 100.0 * static_cast<double>(target.lost) / static_cast<double>(target.sent);
}

std::string Pad(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Text columns: each cell padded to its column's widest, numbers to the right.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            line += Pad(row[i], widths[i], i < right.size() && right[i]);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;  // numbers and words of ours
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A text of the file as a CSV cell: its control bytes escaped, and a cell a spreadsheet would
// run as a formula made plain text by a leading "'".
std::string CsvText(const std::string& text) {
    std::string cell = EscapeControlCharacters(text);
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) cell.insert(0, "'");
    return cell;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + CsvField(fields[i]);
    return line + "\n";
}

// The core's text is Windows-1252; JSON is UTF-8 (a byte the code page leaves undefined is
// U+FFFD, never a C1 control a terminal would act on).
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : Windows1252ToUtf8(std::string_view(text))) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(const std::optional<double>& value, int decimals) {
    return value ? Fixed(*value, decimals) : "null";
}

std::string JsonInt(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }

std::string OptionalText(const std::optional<double>& value, int decimals, const std::string& unit) {
    return value ? Fixed(*value, decimals) + unit : "-";
}

}  // namespace

std::optional<double> StepSummary::ConnectedPercent() const {
    if (coveredMs <= 0 || !sound) return std::nullopt;
    return 100.0 * static_cast<double>(connectedMs) / static_cast<double>(coveredMs);
}

bool HistorySummary::HasData() const {
    for (const StepSummary& step : steps) {
        if (step.coveredMs > 0 || step.bytesIn > 0 || step.bytesOut > 0 || !step.targets.empty()) return true;
    }
    return !outages.empty() || !addresses.empty() || !uploads.empty();
}

std::int64_t StepCount(SummaryStep step, std::int64_t since, std::int64_t until) {
    if (until <= since) return 0;
    // The shortest each step can be: an hour; a day of 23 hours; a month of 28 such days.
    const std::int64_t shortest =
        step == SummaryStep::Hour ? kHourMs : step == SummaryStep::Day ? 23 * kHourMs : 28 * 23 * kHourMs;
    return (until - since) / shortest + 2;
}

Span SourceSpan(SummaryStep step) { return step == SummaryStep::Hour ? Span::Hour : Span::Day; }

std::int64_t StepStart(const TimeZone& zone, SummaryStep step, std::int64_t t) {
    switch (step) {
        case SummaryStep::Hour: return LocalHourStart(zone, t);
        case SummaryStep::Day: return LocalDayStart(zone, t);
        case SummaryStep::Month: return LocalMonthStart(zone, t);
    }
    return t;
}

std::int64_t NextStep(const TimeZone& zone, SummaryStep step, std::int64_t start) {
    switch (step) {
        case SummaryStep::Hour: return NextLocalHour(zone, start);
        case SummaryStep::Day: return NextLocalDay(zone, start);
        case SummaryStep::Month: return NextLocalMonth(zone, start);
    }
    return start + kHourMs;
}

HistorySummary Summarize(const TimeZone& zone, std::int64_t since, std::int64_t until, SummaryStep step,
                         const std::vector<SampleRow>& samples, const std::vector<EventRow>& events) {
    HistorySummary summary;
    summary.since = since;
    summary.until = until;
    summary.step = step;
    std::set<std::string> targets;
    std::size_t next = 0;
    for (std::int64_t start = StepStart(zone, step, since); start < until; start = NextStep(zone, step, start)) {
        StepSummary row;
        row.start = start;
        row.end = NextStep(zone, step, start);
        std::map<std::string, std::vector<std::int64_t>> medians;
        while (next < samples.size() && samples[next].t < start) ++next;
        for (; next < samples.size() && samples[next].t < row.end; ++next) {
            const SampleRow& sample = samples[next];
            AddCount(row.coveredMs, sample.coveredMs, row.sound);
            AddCount(row.connectedMs, sample.connectedMs, row.sound);
            AddCount(row.outages, sample.outages, row.sound);
            if (sample.longestOutageMs < 0 || sample.connectedMs > sample.coveredMs) row.sound = false;
            row.longestOutageMs = std::max(row.longestOutageMs, sample.longestOutageMs);
            AddCount(row.redials, sample.redials, row.sound);
            AddCount(row.bytesIn, sample.bytesIn, row.sound);
            AddCount(row.bytesOut, sample.bytesOut, row.sound);
            for (const auto& [name, pings] : sample.pings) {
                StepSummary::Target& target = row.targets[name];
                AddCount(target.sent, pings.tally.sent, target.sound);
                AddCount(target.lost, pings.tally.lost, target.sound);
                if (pings.tally.lost > pings.tally.sent || (pings.rttMedian && *pings.rttMedian < 0)) {
                    target.sound = false;
                }
                if (pings.rttMedian) medians[name].push_back(*pings.rttMedian);
                targets.insert(name);
            }
        }
        if (row.connectedMs > row.coveredMs) row.sound = false;
        // A month's median is the median of its days'.
        for (auto& [name, values] : medians) {
            std::sort(values.begin(), values.end());
            row.targets[name].rttMedian = values[(values.size() - 1) / 2];
        }
        summary.steps.push_back(std::move(row));
    }
    summary.targets.assign(targets.begin(), targets.end());

    bool connected = false;
    std::optional<OutageSummary> open;
    std::int64_t lastSeen = since;
    const auto close = [&](std::int64_t end, const char* endedBy) {
        if (!open) return;
        open->end = end;
        open->endedBy = endedBy;
        if (open->end > since && open->start < until) summary.outages.push_back(*open);
        open.reset();
    };
    for (const EventRow& event : events) {
        if (event.t >= until) break;
        const std::string& kind = event.kind;
        if (kind == event_kind::kProgramStarted) {
            close(lastSeen, "record ended");
            connected = false;
        } else if (kind == event_kind::kProgramEnded) {
            close(event.t, "program ended");
            connected = false;
        } else if (kind == event_kind::kConnectionFound || kind == event_kind::kConnectionRenewed) {
            close(event.t, "reconnected");
            connected = true;
        } else if (kind == event_kind::kConnectionLost) {
            if (connected && !open) open = OutageSummary{event.t, 0, 0, {}};
            connected = false;
        } else if (kind == event_kind::kDialBegun) {
            if (open) ++open->redials;
        } else if (kind == event_kind::kAddressChanged && event.t >= since) {
            summary.addresses.push_back({event.t, event.previous, event.subject, event.detail});
        } else if (kind == event_kind::kUploadEnded && event.t >= since) {
            summary.uploads.push_back({event.t, event.subject, event.code.value_or(1) == 0, event.detail,
                                       event.durationMs});
        }
        lastSeen = event.t;
    }
    close(until, "still down");
    return summary;
}

std::string ByteCountText(std::int64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (bytes >= 1'000'000'000) return Fixed(value / 1e9, 2) + " GB";
    if (bytes >= 1'000'000) return Fixed(value / 1e6, 1) + " MB";
    if (bytes >= 1'000) return Fixed(value / 1e3, 0) + " kB";
    return std::to_string(bytes) + " B";
}

std::string SummaryText(const HistorySummary& summary, const TimeZone& zone) {
    std::string out = "History from " + LocalMinuteText(zone, summary.since) + " to " +
                      LocalMinuteText(zone, summary.until) + " (local time), per " + StepName(summary.step) + "\n\n";
    if (!summary.HasData()) return out + "No history in this range.\n";
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"Start", "Connected", "Outages", "Longest", "Redials", "In", "Out"};
    std::vector<bool> right = {false, true, true, true, true, true, true};
    for (const std::string& target : summary.targets) {
        header.push_back(Shown(target) + " loss");
        header.push_back("median");
        right.push_back(true);
        right.push_back(true);
    }
    rows.push_back(header);
    for (const StepSummary& step : summary.steps) {
        if (!step.sound) {
            std::vector<std::string> row(7 + 2 * summary.targets.size(), kInvalid);
            row[0] = StepLabel(zone, summary.step, step.start);
            rows.push_back(std::move(row));
            continue;
        }
        std::vector<std::string> row = {StepLabel(zone, summary.step, step.start),
                                        OptionalText(step.ConnectedPercent(), 1, " %"),
                                        std::to_string(step.outages),
                                        step.outages > 0 ? DurationText(step.longestOutageMs) : "-",
                                        std::to_string(step.redials),
                                        ByteCountText(step.bytesIn),
                                        ByteCountText(step.bytesOut)};
        for (const std::string& name : summary.targets) {
            const auto found = step.targets.find(name);
            if (found == step.targets.end()) {
                row.push_back("-");
                row.push_back("-");
                continue;
            }
            if (!found->second.sound) {
                row.push_back(kInvalid);
                row.push_back(kInvalid);
                continue;
            }
            row.push_back(OptionalText(LossPercent(found->second), 1, " %"));
            row.push_back(found->second.rttMedian ? std::to_string(*found->second.rttMedian) + " ms" : "-");
        }
        rows.push_back(std::move(row));
    }
    out += Table(rows, right);

    out += "\nOutages\n";
    if (summary.outages.empty()) {
        out += "None.\n";
    } else {
        std::vector<std::vector<std::string>> lines = {{"Start", "End", "Duration", "Redials", "Ended"}};
        for (const OutageSummary& outage : summary.outages) {
            lines.push_back({LocalMinuteText(zone, outage.start), LocalMinuteText(zone, outage.end),
                             DurationText(outage.end - outage.start), std::to_string(outage.redials), outage.endedBy});
        }
        out += Table(lines, {false, false, true, true, false});
    }
    out += "\nAddress changes\n";
    if (summary.addresses.empty()) {
        out += "None.\n";
    } else {
        std::vector<std::vector<std::string>> lines = {{"Time", "Old", "New", "Interface"}};
        for (const AddressSummary& change : summary.addresses) {
            lines.push_back({LocalMinuteText(zone, change.t), change.previous.empty() ? "-" : Shown(change.previous),
                             change.current.empty() ? "-" : Shown(change.current), Shown(change.interfaceName)});
        }
        out += Table(lines, {});
    }
    out += "\nUploads\n";
    if (summary.uploads.empty()) {
        out += "None.\n";
    } else {
        std::vector<std::vector<std::string>> lines = {{"Time", "Server", "Outcome", "Took", "Answer"}};
        for (const UploadSummary& upload : summary.uploads) {
            lines.push_back({LocalMinuteText(zone, upload.t), Shown(upload.server), upload.arrived ? "arrived" : "failed",
                             !upload.durationMs ? "-" : *upload.durationMs < 0 ? kInvalid : DurationText(*upload.durationMs),
                             upload.answer.empty() ? "-" : Shown(upload.answer)});
        }
        out += Table(lines, {false, false, false, true, false});
    }
    return out;
}

// Four tables, each with its header, a blank line between them: the steps, the outages,
// the address changes, the uploads. Times in UTC (ISO 8601) and local; durations in milliseconds.
std::string SummaryCsv(const HistorySummary& summary, const TimeZone& zone) {
    std::vector<std::string> header = {"start_utc", "start_local", "connected_percent", "outages",
                                       "longest_outage_ms", "redials", "bytes_in", "bytes_out"};
    for (const std::string& target : summary.targets) {
        header.push_back(CsvText(target + " loss_percent"));
        header.push_back(CsvText(target + " rtt_median_ms"));
    }
    std::string out = CsvLine(header);
    for (const StepSummary& step : summary.steps) {
        if (!step.sound) {
            std::vector<std::string> row(8 + 2 * summary.targets.size(), kInvalid);
            row[0] = UtcIsoText(step.start);
            row[1] = StepLabel(zone, summary.step, step.start);
            out += CsvLine(row);
            continue;
        }
        const std::optional<double> connected = step.ConnectedPercent();
        std::vector<std::string> row = {UtcIsoText(step.start), StepLabel(zone, summary.step, step.start),
                                        connected ? Fixed(*connected, 2) : "", std::to_string(step.outages),
                                        std::to_string(step.longestOutageMs), std::to_string(step.redials),
                                        std::to_string(step.bytesIn), std::to_string(step.bytesOut)};
        for (const std::string& name : summary.targets) {
            const auto found = step.targets.find(name);
            if (found != step.targets.end() && !found->second.sound) {
                row.push_back(kInvalid);
                row.push_back(kInvalid);
                continue;
            }
            const std::optional<double> loss = found == step.targets.end() ? std::nullopt : LossPercent(found->second);
            row.push_back(loss ? Fixed(*loss, 2) : "");
            row.push_back(found != step.targets.end() && found->second.rttMedian
                              ? std::to_string(*found->second.rttMedian) : "");
        }
        out += CsvLine(row);
    }
    out += "\n" + CsvLine({"outage_start_utc", "outage_end_utc", "duration_ms", "redials", "ended"});
    for (const OutageSummary& outage : summary.outages) {
        out += CsvLine({UtcIsoText(outage.start), UtcIsoText(outage.end), std::to_string(outage.end - outage.start),
                        std::to_string(outage.redials), outage.endedBy});
    }
    out += "\n" + CsvLine({"address_change_utc", "old", "new", "interface"});
    for (const AddressSummary& change : summary.addresses) {
        out += CsvLine({UtcIsoText(change.t), CsvText(change.previous), CsvText(change.current),
                        CsvText(change.interfaceName)});
    }
    out += "\n" + CsvLine({"upload_utc", "server", "outcome", "duration_ms", "answer"});
    for (const UploadSummary& upload : summary.uploads) {
        out += CsvLine({UtcIsoText(upload.t), CsvText(upload.server), upload.arrived ? "arrived" : "failed",
                        !upload.durationMs ? "" : *upload.durationMs < 0 ? kInvalid : std::to_string(*upload.durationMs),
                        CsvText(upload.answer)});
    }
    return out;
}

std::string SummaryJson(const HistorySummary& summary, const TimeZone& zone) {
    std::string out = "{\n  \"since\": " + JsonString(UtcIsoText(summary.since)) +
                      ",\n  \"until\": " + JsonString(UtcIsoText(summary.until)) +
                      ",\n  \"step\": " + JsonString(StepName(summary.step)) + ",\n  \"targets\": [";
    for (std::size_t i = 0; i < summary.targets.size(); ++i) out += (i > 0 ? ", " : "") + JsonString(summary.targets[i]);
    out += "],\n  \"steps\": [";
    for (std::size_t i = 0; i < summary.steps.size(); ++i) {
        const StepSummary& step = summary.steps[i];
        // A count that makes no sense is null, and the step or target says why.
        const auto count = [](bool sound, std::int64_t value) { return sound ? std::to_string(value) : "null"; };
        out += std::string(i > 0 ? "," : "") + "\n    {\"start\": " + JsonString(UtcIsoText(step.start)) +
               ", \"local\": " + JsonString(StepLabel(zone, summary.step, step.start)) +
               (step.sound ? "" : ", \"invalid\": true") +
               ", \"connected_percent\": " + JsonNumber(step.ConnectedPercent(), 2) +
               ", \"watched_ms\": " + count(step.sound, step.coveredMs) +
               ", \"connected_ms\": " + count(step.sound, step.connectedMs) +
               ", \"outages\": " + count(step.sound, step.outages) +
               ", \"longest_outage_ms\": " + count(step.sound, step.longestOutageMs) +
               ", \"redials\": " + count(step.sound, step.redials) +
               ", \"bytes_in\": " + count(step.sound, step.bytesIn) +
               ", \"bytes_out\": " + count(step.sound, step.bytesOut) + ", \"targets\": {";
        bool first = true;
        for (const auto& [name, target] : step.targets) {
            out += std::string(first ? "" : ", ") + JsonString(name) + ": {" +
                   (target.sound ? "" : "\"invalid\": true, ") + "\"sent\": " + count(target.sound, target.sent) +
                   ", \"lost\": " + count(target.sound, target.lost) +
                   ", \"loss_percent\": " + JsonNumber(LossPercent(target), 2) +
                   ", \"rtt_median_ms\": " + (target.sound ? JsonInt(target.rttMedian) : "null") + "}";
            first = false;
        }
        out += "}}";
    }
    out += "\n  ],\n  \"outages\": [";
    for (std::size_t i = 0; i < summary.outages.size(); ++i) {
        const OutageSummary& outage = summary.outages[i];
        out += std::string(i > 0 ? "," : "") + "\n    {\"start\": " + JsonString(UtcIsoText(outage.start)) +
               ", \"end\": " + JsonString(UtcIsoText(outage.end)) +
               ", \"duration_ms\": " + std::to_string(outage.end - outage.start) +
               ", \"redials\": " + std::to_string(outage.redials) + ", \"ended\": " + JsonString(outage.endedBy) + "}";
    }
    out += "\n  ],\n  \"address_changes\": [";
    for (std::size_t i = 0; i < summary.addresses.size(); ++i) {
        const AddressSummary& change = summary.addresses[i];
        out += std::string(i > 0 ? "," : "") + "\n    {\"time\": " + JsonString(UtcIsoText(change.t)) +
               ", \"old\": " + JsonString(change.previous) + ", \"new\": " + JsonString(change.current) +
               ", \"interface\": " + JsonString(change.interfaceName) + "}";
    }
    out += "\n  ],\n  \"uploads\": [";
    for (std::size_t i = 0; i < summary.uploads.size(); ++i) {
        const UploadSummary& upload = summary.uploads[i];
        out += std::string(i > 0 ? "," : "") + "\n    {\"time\": " + JsonString(UtcIsoText(upload.t)) +
               ", \"server\": " + JsonString(upload.server) +
               ", \"outcome\": " + JsonString(upload.arrived ? "arrived" : "failed") +
               ", \"duration_ms\": " + JsonInt(upload.durationMs && *upload.durationMs < 0 ? std::nullopt : upload.durationMs) +
               ", \"answer\": " + JsonString(upload.answer) + "}";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace tessarin
