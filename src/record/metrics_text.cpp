#include "record/metrics_text.h"

#include <cstdint>

#include "base/windows_1252.h"

namespace tessarin {

namespace {

// A label's value: the core's bytes in UTF-8, with backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& bytes) {
    std::string escaped;
    for (const char c : Windows1252ToUtf8(bytes)) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

// Milliseconds as seconds, exactly: "1716200000.123", "0.005".
std::string Seconds(std::int64_t ms) {
    const bool negative = ms < 0;
    const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(ms + 1)) + 1 : static_cast<std::uint64_t>(ms);
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return (negative ? "-" : "") + std::to_string(magnitude / 1000) + (fraction.empty() ? "" : "." + fraction);
}

class Families {
public:
    void Family(const std::string& name, const char* type, const char* help) {
        text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, const std::string& value) {
        text_ += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, std::uint64_t value) {
        Sample(name, labels, std::to_string(value));
    }
    std::string Text() && { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace

std::string MetricsText(const LineMetricsSnapshot& line) {
    Families out;
    out.Family("tessarin_start_time_seconds", "gauge", "When the program started, in seconds since 1970.");
    out.Sample("tessarin_start_time_seconds", "", Seconds(line.startMs));

    out.Family("tessarin_connected", "gauge", "Whether the Internet connection is up (1) or not (0).");
    out.Sample("tessarin_connected", "", line.connected ? 1u : 0u);
    out.Family("tessarin_connection_state_since_timestamp_seconds", "gauge",
               "When the connection was last found, renewed or lost (the start before).");
    out.Sample("tessarin_connection_state_since_timestamp_seconds", "", Seconds(line.stateSinceMs));
    out.Family("tessarin_internet_address_info", "gauge", "The machine's Internet address and its interface.");
    if (!line.address.empty()) {
        out.Sample("tessarin_internet_address_info",
                   "address=\"" + LabelValue(line.address) + "\",interface=\"" + LabelValue(line.interfaceName) + "\"", 1u);
    }
    out.Family("tessarin_connection_changes_total", "counter",
               "Changes of the connection: found, lost, renewed by a dial.");
    out.Sample("tessarin_connection_changes_total", "change=\"found\"", line.changes.found);
    out.Sample("tessarin_connection_changes_total", "change=\"lost\"", line.changes.lost);
    out.Sample("tessarin_connection_changes_total", "change=\"renewed\"", line.changes.renewed);

    out.Family("tessarin_dials_total", "counter", "Dials of the connection, by outcome.");
    out.Sample("tessarin_dials_total", "outcome=\"success\"", line.dialsSucceeded);
    out.Sample("tessarin_dials_total", "outcome=\"failure\"", line.dialsFailed);
    // The cause in a family of its own: the outcome's two series keep their sums.
    out.Family("tessarin_dial_failures_total", "counter", "Failed dials, by the dialer's cause.");
    for (const auto& [cause, count] : line.dialsFailedBy) {
        out.Sample("tessarin_dial_failures_total", "cause=\"" + LabelValue(cause) + "\"", count);
    }

    out.Family("tessarin_uploads_total", "counter", "Uploads of the statistic report, by outcome.");
    out.Sample("tessarin_uploads_total", "outcome=\"done\"", line.uploadsDone);
    out.Sample("tessarin_uploads_total", "outcome=\"failed\"", line.uploadsFailed);
    out.Family("tessarin_last_successful_upload_timestamp_seconds", "gauge",
               "When the last upload that arrived ended (none yet in this run: absent).");
    if (line.lastGoodUploadMs != 0) {
        out.Sample("tessarin_last_successful_upload_timestamp_seconds", "", Seconds(line.lastGoodUploadMs));
    }

    out.Family("tessarin_received_bytes_total", "counter", "Bytes received on the Internet interface.");
    out.Sample("tessarin_received_bytes_total", "", line.bytesIn);
    out.Family("tessarin_sent_bytes_total", "counter", "Bytes sent on the Internet interface.");
    out.Sample("tessarin_sent_bytes_total", "", line.bytesOut);

    out.Family("tessarin_pings_sent_total", "counter", "Pings sent, per target.");
    for (const auto& [target, figures] : line.targets) {
        out.Sample("tessarin_pings_sent_total", "target=\"" + LabelValue(target) + "\"", figures.sent);
    }
    out.Family("tessarin_pings_lost_total", "counter", "Pings that got no answer (a time-out or an error), per target.");
    for (const auto& [target, figures] : line.targets) {
        out.Sample("tessarin_pings_lost_total", "target=\"" + LabelValue(target) + "\"", figures.lost);
    }
    out.Family("tessarin_ping_round_trip_seconds", "histogram", "Round trips of the answered pings, per target.");
    for (const auto& [target, figures] : line.targets) {
        const std::string label = "target=\"" + LabelValue(target) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kRoundTripBucketsMs.size(); ++i) {
            cumulative += figures.answered[i];
            out.Sample("tessarin_ping_round_trip_seconds_bucket", label + ",le=\"" + Seconds(kRoundTripBucketsMs[i]) + "\"",
                       cumulative);
        }
        cumulative += figures.answered.back();
        out.Sample("tessarin_ping_round_trip_seconds_bucket", label + ",le=\"+Inf\"", cumulative);
        out.Sample("tessarin_ping_round_trip_seconds_sum", label,
                   Seconds(static_cast<std::int64_t>(figures.roundTripSumMs)));
        out.Sample("tessarin_ping_round_trip_seconds_count", label, cumulative);
    }

    out.Family("tessarin_failed_saves_total", "counter",
               "Files that could not be written: the configuration file, the statistic report.");
    out.Sample("tessarin_failed_saves_total", "file=\"configuration\"", line.configSavesFailed);
    out.Sample("tessarin_failed_saves_total", "file=\"report\"", line.reportSavesFailed);
    return std::move(out).Text();
}

}  // namespace tessarin
