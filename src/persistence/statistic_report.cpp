#include "persistence/statistic_report.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/errors.h"

namespace tessarin {

namespace {

constexpr std::size_t kPlaceholderLength = 8;

// The value of the placeholder `candidate` (8 characters), or nothing when it is none.
const std::string* FixedValue(std::string_view candidate, const ReportValues& v) {
    static constexpr const char* kNames[] = {"__DATE__", "__TIME__", "__TDTE__", "__TTME__", "__INTR__",
                                             "__OUTR__", "__INET__", "__IDTE__", "__ITME__"};
    const std::string* values[] = {&v.startDate, &v.startTime, &v.trafficDate, &v.trafficTime, &v.incoming,
                                   &v.outgoing, &v.internet, &v.internetDate, &v.internetTime};
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        if (candidate == kNames[k]) return values[k];
    }
    return nullptr;
}

bool AdapterValue(std::string_view candidate, const ReportValues& v, std::string& value) {
    if (candidate.substr(0, 5) != "__ETH" || candidate.substr(6) != "__") return false;
    const char* letter = std::strchr(kAdapterLetters, candidate[5]);
    if (letter == nullptr || candidate[5] == '\0') return false;
    const auto j = static_cast<std::size_t>(letter - kAdapterLetters);
    if (j >= v.adapters.size()) {
        value = "none";
        return true;
    }
    value.clear();
    for (const auto& address : v.adapters[j].IpAddressList) {
        if (!value.empty()) value += ", ";
        value += address;
    }
    return true;
}

}  // namespace

std::string ExpandTemplateLine(const std::string& line, const ReportValues& values) {
    // Positions from 1 as the scanner counts them; `at(i)` is character i.
    const std::size_t length = line.size();
    auto at = [&](std::size_t i) { return line[i - 1]; };
    std::string out;
    std::size_t p = 1;
    while (p <= length) {
        out += at(p);
        std::size_t i = p + 1;
        while (i + kPlaceholderLength <= length && at(i) != '_') out += at(i++);
        if (i > length) break;
        if (at(i) == '_' && i + kPlaceholderLength - 1 <= length) {
            const std::string_view candidate(line.data() + i - 1, kPlaceholderLength);
            std::string adapter;
            if (const std::string* fixed = FixedValue(candidate, values)) {
                out += *fixed;
                p = i + kPlaceholderLength;
                continue;
            }
            if (AdapterValue(candidate, values, adapter)) {
                out += adapter;
                p = i + kPlaceholderLength;
                continue;
            }
        }
        out += at(i);
        p = i + 1;
    }
    return out;
}

std::string FormatStatisticReport(const std::vector<std::string>& lines, const ReportValues& values) {
    if (lines.empty()) return "no Information given\r\n";
    std::string report;
    for (const auto& line : lines) {
        report += ExpandTemplateLine(line, values);
        report += "\r\n";
    }
    return report;
}

std::string WriteStatisticReport(const MonitorState& state, Platform& platform) {
    ReportValues values;
    std::uint32_t count = 0;
    if (platform.ipHelper.GetAdaptersInfo(nullptr, count) == kErrorBufferOverflow) {
        std::vector<IP_ADAPTER_INFO> adapters(count);
        // A list that changed between the two calls is not walked: no adapter is named then.
        if (platform.ipHelper.GetAdaptersInfo(adapters.data(), count) == kErrorSuccess) {
            adapters.resize(std::min<std::size_t>(count, adapters.size()));
            values.adapters = std::move(adapters);
        }
    }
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
