#include "monitor/window_texts.h"

#include <cstdio>

#include "base/value_forms.h"
#include "record/local_time.h"

namespace tessarin {

const char* LoadTimeText(Caption label) {
    switch (label) {
        case Caption::InternetAddress: return "IP : 0.0.0.0";
        case Caption::InternetSince: return "since: 01.01.1900 at 12:00:00";
        case Caption::TrafficSince: return "since 01.01.1900 at 12:00:00";
        case Caption::BytesIn:
        case Caption::BytesOut: return "0 Bytes";
        case Caption::RateIn:
        case Caption::RateOut: return "0 KBps";
    }
    return "";
}

MainWindowTexts MainWindowFixedTexts() {
    MainWindowTexts texts;
    texts.caption = kMainWindowCaption;
    for (const Caption label : kAllCaptions) texts.atLoad[label] = LoadTimeText(label);
    texts.inRowCaption = "in:";
    texts.outRowCaption = "out:";
    texts.pingButton = "Ping";
    texts.historyMenuItem = kHistoryMenuItem;
    texts.blockNames = {{WindowBlock::InternetAddress, "Internet address"},
                        {WindowBlock::Traffic, "Bytes counted"},
                        {WindowBlock::Rates, "Current rates"}};
    texts.gaugeNames = {{Gauge::In, "incoming rate"}, {Gauge::Out, "outgoing rate"}};
    texts.closeAnywayQuestion = kCloseAnywayQuestion;
    texts.closeAnywayButton = kCloseAnywayButton;
    texts.keepOpenButton = kKeepOpenButton;
    return texts;
}

std::string InternetAddressCaption(IPv4Address address) {
    return "IP :  " + AddrToStr(address);
}

std::string SinceCaption(const std::string& date, const std::string& time) {
    return "since: " + date + " at " + time;
}

std::string BytesCaption(std::int64_t bytes) {
    return Int64ToStr(bytes) + " Bytes";
}

std::string RateCaption(std::int64_t bytesPerSecond) {
    return Int64ToStr(bytesPerSecond >> 7) + " KBps";
}

std::string CaptionLogLine(Caption label, const std::string& text) {
    switch (label) {
        case Caption::TrafficSince: return "Bytes counted " + text;
        case Caption::BytesIn: return "In: " + text;
        case Caption::BytesOut: return "Out: " + text;
        case Caption::RateIn: return "Rate in: " + text;
        case Caption::RateOut: return "Rate out: " + text;
        default: return text;  // "IP :  ..." and "since: ..." say what they are
    }
}

std::string PingingStatus(IPv4Address target) {
    return "pinging " + AddrToStr(target) + " ...";
}

std::string ReplyStatus(unsigned due, IPv4Address from, std::int32_t roundtime) {
    return std::to_string(due) + ": ping " + AddrToStr(from) + " in " + std::to_string(roundtime) + "ms";
}

std::string HistoryPictureError(const std::string& reason) {
    return "Cannot show the history: " + reason;
}

std::string HistoryPictureLogLine(const std::string& path) {
    return "History: the last 24 hours drawn in '" + path + "'";
}

std::string StatusHintText(const RecentLine& line) {
    std::string text = "Last hour: ";
    if (line.targets.empty()) text += "no pings";
    const char* separator = "";
    for (const auto& [target, pings] : line.targets) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.1f",
                      pings.sent > 0 ? 100.0 * static_cast<double>(pings.lost) / static_cast<double>(pings.sent) : 0.0);
        text += separator + target + " " + percent + " % lost";
        separator = ", ";
    }
    if (line.outages == 0) {
        text += "; no outage";
    } else {
        text += "; " + std::to_string(line.outages) + (line.outages == 1 ? " outage, " : " outages, ") +
                DurationText(line.downMs) + " down" + (line.down ? " (down now)" : "");
    }
    if (!line.lastUpload) return text + ". No upload yet";
    const RecentLine::Upload& upload = *line.lastUpload;
    return text + ". Last upload " + upload.localTime + ": " +
           (upload.outcome == UploadOutcome::Done ? "arrived" : "failed") + " (" +
           (upload.lastAnswer.empty() ? std::string("no answer") : upload.lastAnswer) + ")";
}

std::string NoIcmpLogLine(const std::string& program) {
    return "No ICMP available: allow raw sockets with `sudo setcap cap_net_raw+ep " + program +
           "`, or admit the user's group in net.ipv4.ping_group_range (`sudo sysctl "
           "net.ipv4.ping_group_range=\"0 2147483647\"`); then start the program again";
}

}  // namespace tessarin
