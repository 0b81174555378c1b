#include "persistence/statistic_report.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/errors.h"

namespace tessarin {

namespace {

constexpr std::size_t kPlaceholderLength = 8;

// The 8 characters of a placeholder as one number in memory order, so that a candidate is
// matched with one load and one compare.
constexpr std::uint64_t PackedName(const char* name) {
    std::uint64_t packed = 0;
    for (std::size_t k = 0; k < kPlaceholderLength; ++k) {
        const std::size_t byte = std::endian::native == std::endian::little ? k : kPlaceholderLength - 1 - k;
        packed |= std::uint64_t {static_cast<unsigned char>(name[k])} << (8 * byte);
    }
    return packed;
}

// The value of the fixed placeholder `candidate` (8 characters), or nothing when it is none.
const std::string* FixedValue(std::string_view candidate, const ReportValues& v) {
    static constexpr std::uint64_t kNames[] = {
        PackedName("__DATE__"), PackedName("__TIME__"), PackedName("__TDTE__"),
        PackedName("__TTME__"), PackedName("__INTR__"), PackedName("__OUTR__"),
        PackedName("__INET__"), PackedName("__IDTE__"), PackedName("__ITME__")};
    const std::string* values[] = {&v.startDate, &v.startTime, &v.trafficDate, &v.trafficTime, &v.incoming,
                                   &v.outgoing, &v.internet, &v.internetDate, &v.internetTime};
    std::uint64_t packed;
    std::memcpy(&packed, candidate.data(), sizeof packed);
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        if (packed == kNames[k]) return values[k];
    }
    return nullptr;
}

// Appends the value of `candidate` when it is a placeholder; false, and nothing appended, when
// it is not.
bool AppendValue(std::string& out, std::string_view candidate, const ReportValues& v) {
    // Every placeholder is __XXXX__: most underscores in a text fail here already.
    if (candidate[1] != '_' || candidate[6] != '_' || candidate[7] != '_') return false;
    if (const std::string* fixed = FixedValue(candidate, v)) {
        out += *fixed;
        return true;
    }
    if (candidate.substr(2, 3) != "ETH" || candidate[5] == '\0') return false;
    const char* letter = std::strchr(kAdapterLetters, candidate[5]);
    if (letter == nullptr) return false;
    const auto j = static_cast<std::size_t>(letter - kAdapterLetters);
    if (j >= v.adapters.size()) {
        out += "none";
        return true;
    }
    bool first = true;
    for (const auto& address : v.adapters[j].IpAddressList) {
        if (!first) out += ", ";
        out += address;
        first = false;
    }
    return true;
}

// One pass over the line: the runs between placeholders are appended whole. Which underscores
// may start a placeholder follows the scanner the stored templates were written for: not the
// first column, not the character right after an expanded placeholder, not the one right
// after an underscore that started none; and only where all 8 characters are in the line.
void AppendExpandedLine(std::string& out, std::string_view line, const ReportValues& values) {
    const char* const text = line.data();
    const std::size_t length = line.size();
    std::size_t run = 0;   // start of the text not yet appended
    std::size_t next = 1;  // first position that may start a placeholder
    while (next + kPlaceholderLength <= length) {
        const void* found = std::memchr(text + next, '_', length - kPlaceholderLength + 1 - next);
        if (found == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        const std::string_view candidate(text + at, kPlaceholderLength);
        out.append(text + run, at - run);
        if (AppendValue(out, candidate, values)) {
            run = at + kPlaceholderLength;
            next = run + 1;
        } else {
            run = at;
            next = at + 2;
        }
    }
    out.append(text + run, length - run);
}

}  // namespace

std::string ExpandTemplateLine(const std::string& line, const ReportValues& values) {
    std::string out;
    out.reserve(line.size());
    AppendExpandedLine(out, line, values);
    return out;
}

std::string FormatStatisticReport(const std::vector<std::string>& lines, const ReportValues& values) {
    if (lines.empty()) return "no Information given\r\n";
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size() + 2;
    std::string report;
    // Values are mostly a little longer than their 8-character names: half again is room to
    // spare for usual templates, and a report that outgrows it just grows.
    report.reserve(bytes + bytes / 2);
    for (const auto& line : lines) {
        AppendExpandedLine(report, line, values);
        report.append("\r\n", 2);
    }
    return report;
}

std::string WriteStatisticReport(const MonitorState& state, Platform& platform) {
    ReportValues values;
    // A list that cannot be had (none, or one that kept changing while it was fetched) names no
    // adapter: every adapter placeholder gives "none".
    if (platform.ipHelper.GetAdaptersInfo(values.adapters) != kErrorSuccess) values.adapters.clear();
    const Toolkit& toolkit = platform.toolkit;
    values.startDate = toolkit.DateToStr(state.ServerStartDate);
    values.startTime = toolkit.TimeToStr(state.ServerStartTime);
    values.trafficDate = state.TrafficSinceDate;
    values.trafficTime = state.TrafficSinceTime;
    values.incoming = Int64ToStr(state.IncomingTraffic);
    values.outgoing = Int64ToStr(state.OutgoingTraffic);
    values.internet = AddrToStr(state.InternetAddress);
    values.internetDate = toolkit.DateToStr(state.InternetSinceDate);
    values.internetTime = toolkit.TimeToStr(state.InternetSinceTime);

    std::string report = FormatStatisticReport(state.StatisticLines, values);
    std::string reason;
    if (!platform.files.WriteWholeFile(state.ServerFileName, report, reason)) {
        throw EInOutError("Cannot write the statistic report '" + state.ServerFileName + "': " + reason);
    }
    return report;
}

}  // namespace tessarin
