#include "monitor/logged_view.h"

#include "monitor/window_texts.h"

namespace tessarin {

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
