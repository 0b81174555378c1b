#include "monitor/logged_view.h"

namespace tessarin {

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

LoggedView::LoggedView(MainView& view, EventLog& log) : view_(view), log_(log) {
    // What the window shows when it has just been built.
    for (const Caption label : kAllCaptions) shown_[label] = LoadTimeText(label);
}

void LoggedView::SetCaption(Caption label, const std::string& text) {
    view_.SetCaption(label, text);
    std::string& shown = shown_[label];
    if (shown == text) return;
    shown = text;
    log_.Write(CaptionLogLine(label, text));
}

void LoggedView::SetStatusText(const std::string& text) {
    view_.SetStatusText(text);
    // Every status is an event of its own, also the same text again (a second lost line).
    log_.Write(text);
}

}  // namespace tessarin
