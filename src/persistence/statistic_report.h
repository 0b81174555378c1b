#pragma once
// The statistic report: the template lines with their placeholders expanded, written to
// ServerFileName on every (re)connection, for the upload that follows.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/monitor_state.h"

namespace tessarin {

// The digits, then A to Z without W: adapter j is named by the character at index j.
inline constexpr const char* kAdapterLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZ";

// What the placeholders stand for, as texts.
struct ReportValues {
    std::string startDate;      // __DATE__
    std::string startTime;      // __TIME__
    std::string trafficDate;    // __TDTE__
    std::string trafficTime;    // __TTME__
    std::string incoming;       // __INTR__
    std::string outgoing;       // __OUTR__
    std::string internet;       // __INET__
    std::string internetDate;   // __IDTE__
    std::string internetTime;   // __ITME__
    std::vector<IP_ADAPTER_INFO> adapters;  // __ETHx__
};

// One template line with its placeholders expanded. The character at each scan position is
// copied unexamined, so a placeholder at the first column, right after an expanded one, or
// right after a stray underscore stays text; only placeholders wholly inside the line count,
// and expanded values are never scanned again. Stored templates rely on these rules.
std::string ExpandTemplateLine(const std::string& line, const ReportValues& values);

// The whole report: one CR LF line per template line, or "no Information given".
std::string FormatStatisticReport(const std::vector<std::string>& lines, const ReportValues& values);

// Fetches the adapter list, writes the report and answers the bytes written, so the upload
// can send exactly those whatever the name leads to by then. Throws EInOutError with the path
// and the reason when the file cannot be written.
std::string WriteStatisticReport(const MonitorState& state, Platform& platform);

}  // namespace tessarin
