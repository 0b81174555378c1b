#include "record/line_status.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/control_characters.h"

namespace tessarin {

namespace {

// A value on one line: what the server answered may hold line breaks.
std::string OneLine(const std::string& text) {
    return BlankControlCharacters(text);
}

// The latest moment a status file may name: the end of the year 9999, as far as the calendar
// texts reach. A time beyond it, like any number out of its field's range, is no state.
constexpr std::int64_t kLatestMs = 253'402'300'799'999;

// A field's decimal digits, within [0, most]; absent, the default stands.
bool ReadNumber(const std::map<std::string, std::string>& fields, const char* key, std::int64_t most,
                std::int64_t& value) {
    const auto found = fields.find(key);
    if (found == fields.end()) return true;
    const std::string& text = found->second;
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    std::uint64_t number = 0;
    for (const char digit : text) {
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');  // 19 digits fit in 64 bits
    }
    if (number > static_cast<std::uint64_t>(most)) return false;
    value = static_cast<std::int64_t>(number);
    return true;
}

std::string Get(const std::map<std::string, std::string>& fields, const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

// A text from the file as the terminal gets it: its control bytes escaped.
std::string Shown(const std::string& text) {
    return EscapeControlCharacters(text);
}

std::string LocalSecondText(const TimeZone& zone, std::int64_t utcMs) {
    const CivilTime local = ToLocal(zone, utcMs);
    std::string text = LocalMinuteText(zone, utcMs);
    const int second = local.second;
    return text + ":" + (second < 10 ? "0" : "") + std::to_string(second);
}

}  // namespace

LineStatus StatusOf(const LineMetricsSnapshot& line, std::int64_t pid, std::int64_t nowMs) {
    LineStatus status;
    status.pid = pid;
    status.updatedMs = nowMs;
    status.connected = line.connected;
    status.sinceMs = line.stateSinceMs;
    status.address = line.address;
    status.interfaceName = line.interfaceName;
    if (line.lastUpload) {
        status.lastUpload = LineStatus::Upload{line.lastUpload->endedMs, line.lastUpload->outcome == UploadOutcome::Done,
                                               line.lastUpload->server, line.lastUpload->lastAnswer};
    }
    if (line.lastFailedDial) {
        status.lastFailedDial =
            LineStatus::FailedDial{line.lastFailedDial->endedMs, line.lastFailedDial->code, line.lastFailedDial->reason};
    }
    status.hourSent = line.hourSent;
    status.hourLost = line.hourLost;
    return status;
}

std::string StatusFileText(const LineStatus& status) {
    std::string text;
    auto line = [&text](const char* key, const std::string& value) { text += std::string(key) + "=" + OneLine(value) + "\n"; };
    line("pid", std::to_string(status.pid));
    line("updated", std::to_string(status.updatedMs));
    line("connected", status.connected ? "1" : "0");
    line("since", std::to_string(status.sinceMs));
    line("address", status.address);
    line("interface", status.interfaceName);
    if (status.lastUpload) {
        line("upload_ended", std::to_string(status.lastUpload->endedMs));
        line("upload_arrived", status.lastUpload->arrived ? "1" : "0");
        line("upload_server", status.lastUpload->server);
        line("upload_answer", status.lastUpload->lastAnswer);
    }
    if (status.lastFailedDial) {
        line("dial_failed", std::to_string(status.lastFailedDial->endedMs));
        line("dial_code", std::to_string(status.lastFailedDial->code));
        line("dial_reason", status.lastFailedDial->reason);
    }
    line("hour_pings_sent", std::to_string(status.hourSent));
    line("hour_pings_lost", std::to_string(status.hourLost));
    return text;
}

bool ParseStatusFile(const std::string& text, LineStatus& status) {
    std::map<std::string, std::string> fields;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const std::string connected = Get(fields, "connected");
    if (connected != "0" && connected != "1") return false;
    LineStatus read;
    read.connected = connected == "1";
    constexpr std::int64_t kMostCount = std::numeric_limits<std::int64_t>::max();
    std::int64_t sent = 0, lost = 0;
    if (!ReadNumber(fields, "pid", std::numeric_limits<std::int32_t>::max(), read.pid) ||
        !ReadNumber(fields, "updated", kLatestMs, read.updatedMs) || !ReadNumber(fields, "since", kLatestMs, read.sinceMs) ||
        !ReadNumber(fields, "hour_pings_sent", kMostCount, sent) ||
        !ReadNumber(fields, "hour_pings_lost", kMostCount, lost)) {
        return false;
    }
    read.hourSent = static_cast<std::uint64_t>(sent);
    read.hourLost = static_cast<std::uint64_t>(lost);
    read.address = Get(fields, "address");
    read.interfaceName = Get(fields, "interface");
    if (fields.count("upload_ended") != 0) {
        LineStatus::Upload upload;
        if (!ReadNumber(fields, "upload_ended", kLatestMs, upload.endedMs)) return false;
        upload.arrived = Get(fields, "upload_arrived") == "1";
        upload.server = Get(fields, "upload_server");
        upload.lastAnswer = Get(fields, "upload_answer");
        read.lastUpload = upload;
    }
    if (fields.count("dial_failed") != 0) {
        LineStatus::FailedDial dial;
        std::int64_t code = 0;
        if (!ReadNumber(fields, "dial_failed", kLatestMs, dial.endedMs) ||
            !ReadNumber(fields, "dial_code", 0xFFFFFFFF, code)) {
            return false;
        }
        dial.code = static_cast<std::uint32_t>(code);
        dial.reason = Get(fields, "dial_reason");
        read.lastFailedDial = dial;
    }
    status = read;
    return true;
}

std::string StatusReportText(const LineStatus& status, const std::string& program, bool running,
                             const TimeZone& zone) {
    std::string text;
    if (!running) {
        text += program + " is not running; what it knew when it last wrote, " + LocalSecondText(zone, status.updatedMs) +
                ":\n";
    }
    text += std::string(status.connected ? "Connected" : "Not connected") + " since " +
            LocalSecondText(zone, status.sinceMs) + "\n";
    text += "Address: " + (status.address.empty() ? std::string("none known") : Shown(status.address)) +
            (status.interfaceName.empty() ? std::string() : " on interface " + Shown(status.interfaceName)) + "\n";
    if (status.lastUpload) {
        const LineStatus::Upload& upload = *status.lastUpload;
        text += "Last upload: " + LocalSecondText(zone, upload.endedMs) + " to " + Shown(upload.server) +
                (upload.arrived ? ", arrived" : ", not arrived") +
                (upload.lastAnswer.empty() ? std::string() : " (" + Shown(upload.lastAnswer) + ")") + "\n";
    } else {
        text += "Last upload: none in this run\n";
    }
    // Why it is offline, while it is.
    if (!status.connected && status.lastFailedDial) {
        const LineStatus::FailedDial& dial = *status.lastFailedDial;
        text += "Last failed dial: " + LocalSecondText(zone, dial.endedMs) + ", code " + std::to_string(dial.code) +
                (dial.reason.empty() ? std::string() : ": " + Shown(dial.reason)) + "\n";
    }
    if (status.hourSent == 0) {
        text += "Loss in the last hour: no pings\n";
    } else {
        // The share as it can be, whatever the file counts: never more lost than sent.
        const std::uint64_t lost = std::min(status.hourLost, status.hourSent);
        const auto tenths = static_cast<std::uint64_t>(
            std::floor(1000.0L * static_cast<long double>(lost) / static_cast<long double>(status.hourSent) + 0.5L));
        text += "Loss in the last hour: " + std::to_string(status.hourLost) + " of " + std::to_string(status.hourSent) +
                " pings (" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %)\n";
    }
    return text;
}

}  // namespace tessarin
