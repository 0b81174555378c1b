#pragma once
// The main window as the core's parts see it: every call goes on to the toolkit's view, and
// every caption that changes and every status text is also one line of the log. A caption set
// to the text it already shows changes nothing and logs nothing. Gauges are not logged: the
// rate captions beside them say the same. The lines are window_texts.h's. Refers to the view
// and the log, which outlive it.
//
// The levels: the address and since when it is known, the traffic's start, the connection's
// found and (re)established are info; a lost connection a warning; a failed dial an error;
// the per-second totals and rates and every single ping's status debug.
#include <map>
#include <string>

#include "platform/event_log.h"
#include "platform/main_view.h"

namespace tessarin {

LogLevel CaptionLogLevel(Caption label);
LogLevel StatusLogLevel(const std::string& text);

class LoggedView : public MainView {
public:
    LoggedView(MainView& view, EventLog& log);

    void SetCaption(Caption label, const std::string& text) override;
    void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) override { view_.SetGaugeMaxValue(gauge, maximum); }
    void SetGaugeProgress(Gauge gauge, std::int64_t progress) override { view_.SetGaugeProgress(gauge, progress); }
    void SetStatusText(const std::string& text) override;
    // A hover text is no event: it goes to the view only.
    void SetStatusHint(const std::string& text) override { view_.SetStatusHint(text); }
    void SetTimerInterval(std::uint32_t milliseconds) override { view_.SetTimerInterval(milliseconds); }
    void SetTimerEnabled(bool enabled) override { view_.SetTimerEnabled(enabled); }
    bool TimerEnabled() const override { return view_.TimerEnabled(); }
    int PrimaryScreenWidth() const override { return view_.PrimaryScreenWidth(); }
    int OuterWidth() const override { return view_.OuterWidth(); }
    void MoveTo(int left, int top) override { view_.MoveTo(left, top); }
    void HideOwnerWindow() override { view_.HideOwnerWindow(); }

private:
    MainView& view_;
    EventLog& log_;
    std::map<Caption, std::string> shown_;
};

}  // namespace tessarin
