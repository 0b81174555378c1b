#include "monitor/logged_view.h"

#include "monitor/window_texts.h"

namespace tessarin {

LogLevel CaptionLogLevel(Caption label) {
    switch (label) {
        case Caption::InternetAddress:
        case Caption::InternetSince:
        case Caption::TrafficSince: return LogLevel::Info;
        // They change every second on a busy line.
        case Caption::BytesIn:
        case Caption::BytesOut:
        case Caption::RateIn:
        case Caption::RateOut: return LogLevel::Debug;
    }
    return LogLevel::Info;
}

LogLevel StatusLogLevel(const std::string& text) {
    static constexpr struct {
        const char* text;
        LogLevel level;
    } kStates[] = {
        {kStatusConnectionLost, LogLevel::Warning},   {kStatusConnectionFound, LogLevel::Info},
        {kStatusReestablished, LogLevel::Info},       {kStatusInvalidParameter, LogLevel::Error},
        {kStatusUnknownError, LogLevel::Error},
    };
    for (const auto& state : kStates) {
        if (text == state.text) return state.level;
    }
    // The rest is a single ping's: sent, answered, failed.
    return LogLevel::Debug;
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
    log_.Write(CaptionLogLine(label, text), CaptionLogLevel(label));
}

void LoggedView::SetStatusText(const std::string& text) {
    view_.SetStatusText(text);
    // Every status is an event of its own, also the same text again (a second lost line).
    log_.Write(text, StatusLogLevel(text));
}

}  // namespace tessarin
