#include "platform/sim/sim_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tessarin::sim {

SimMainView::SimMainView(const MainWindowTexts& texts) {
    for (Caption label : kAllCaptions) {
        const auto it = texts.atLoad.find(label);
        captions[label] = it == texts.atLoad.end() ? std::string() : it->second;
    }
    gaugeMax[Gauge::In] = gaugeMax[Gauge::Out] = 100;
    gaugeProgress[Gauge::In] = gaugeProgress[Gauge::Out] = 0;
}

void SimMainView::SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) {
    gaugeMax[gauge] = maximum;
    gaugeProgress[gauge] = std::min<std::int64_t>(gaugeProgress[gauge], maximum);
}

void SimMainView::SetGaugeProgress(Gauge gauge, std::int64_t progress) {
    gaugeProgress[gauge] = std::clamp<std::int64_t>(progress, 0, gaugeMax[gauge]);
}

void SimMainView::SetTimerInterval(std::uint32_t milliseconds) {
    timerInterval = milliseconds;
    if (clock != nullptr) timerDeadline = clock->ElapsedMs() + milliseconds;
}

void SimMainView::SetTimerEnabled(bool enabled) {
    // Enabling starts the period anew, as the real timer does.
    if (enabled && !timerEnabled && clock != nullptr) timerDeadline = clock->ElapsedMs() + timerInterval;
    timerEnabled = enabled;
}

void SimToolkit::RecordedHandlers::FormCreate(MainView& view) {
    events_.push_back("FormCreate");
    form_.FormCreate(view);
}

void SimToolkit::RecordedHandlers::FormShow() {
    events_.push_back("FormShow");
    form_.FormShow();
}

void SimToolkit::RecordedHandlers::FormClose() {
    events_.push_back("FormClose");
    form_.FormClose();
}

void SimToolkit::RecordedHandlers::SessionEnding(SessionEndCause cause) {
    events_.push_back("SessionEnding");
    form_.SessionEnding(cause);
}

void SimToolkit::ShowBox(Box kind, const std::string& text) {
    (kind == Box::Error ? errorBoxes : messages).push_back(text);
}

bool SimToolkit::AskCloseAnyway(const std::string& message) {
    errorBoxes.push_back(message);
    closeQuestions.push_back(message);
    if (whileCloseQuestionOpen) {
        auto act = std::move(whileCloseQuestionOpen);
        whileCloseQuestionOpen = nullptr;
        act();
    }
    return closeAnyway;
}

void SimToolkit::ProcessMessages() {
    ++processMessagesCalls;
    if (onProcessMessages) {
        // One at a time: what the user does is not repeated by a pass it causes itself.
        auto act = std::move(onProcessMessages);
        onProcessMessages = nullptr;
        act();
    }
    // Only what is queued now; what handlers post meanwhile waits for the next pass.
    std::deque<Posted> pending;
    pending.swap(queue_);
    for (auto& posted : pending) {
        const auto it = windows_.find(posted.window);
        if (it == windows_.end()) continue;  // the window is gone: the message is dropped
        WindowProcedure procedure = it->second;
        Guarded([&] { procedure(posted.message); });
    }
    FireDueTick();
}

void SimToolkit::WaitForMessages(std::uint32_t milliseconds) {
    waits.push_back(milliseconds);
    const std::uint64_t end = kernel_.ElapsedMs() + milliseconds;
    while (!CloseRequested()) {
        ProcessMessages();
        const std::uint64_t now = kernel_.ElapsedMs();
        if (now >= end || CloseRequested()) return;
        // Nothing arrives unless the test makes it, or the timer falls due.
        std::uint64_t next = end;
        if (WindowOpen() && view_->timerEnabled && view_->timerInterval != 0 && view_->timerDeadline > now) {
            next = std::min(next, view_->timerDeadline);
        }
        kernel_.AdvanceClock(next - now);
    }
}

WindowHandle SimToolkit::AllocateHWnd(WindowProcedure procedure) {
    const WindowHandle window = nextWindow_++;
    windows_[window] = std::move(procedure);
    return window;
}

bool SimToolkit::PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    if (windows_.count(window) == 0) return false;
    queue_.push_back(Posted{window, Message{msg, wParam, lParam, 0}});
    return true;
}

std::string SimToolkit::DateToStr(const DateValue& date) const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

std::string SimToolkit::TimeToStr(const TimeValue& time) const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

std::uint32_t SimToolkit::Random(std::uint32_t range) {
    if (range == 0) return 0;
    std::uint32_t value = 0;
    if (!randomValues.empty()) {
        value = randomValues.front();
        randomValues.pop_front();
    }
    return value % range;
}

void SimToolkit::CreateMainWindow(MainWindowHandlers& handlers, const MainWindowTexts& texts) {
    recorded_.emplace(handlers, events);
    ToolkitBase::CreateMainWindow(*recorded_, texts);
}

MainView& SimToolkit::BuildWindow(const MainWindowTexts& texts) {
    view_.emplace(texts);
    view_->clock = &kernel_;
    return *view_;
}

void SimToolkit::WindowEnded(WindowEnd) {
    view_->timerEnabled = false;
}

void SimToolkit::Run() {
    events.push_back("Run");
    if (onRun) {
        onRun(*this);
    } else {
        RequestClose();
    }
}

void SimToolkit::DestroyMainWindow() {
    events.push_back("DestroyMainWindow");
    ToolkitBase::DestroyMainWindow();
}

void SimToolkit::ClickPingButton() {
    if (!WindowOpen() || CloseRequested()) return;
    events.push_back("OnPingButton");
    Guarded([&] { Handlers()->OnPingButton(); });
}

void SimToolkit::ChooseHistoryMenu() {
    if (!WindowOpen() || CloseRequested()) return;
    events.push_back("OnHistoryMenu");
    Guarded([&] { Handlers()->OnHistoryMenu(); });
}

void SimToolkit::FireDueTick() {
    if (!WindowOpen() || CloseRequested()) return;
    SimMainView& view = *view_;
    if (!view.timerEnabled || view.timerInterval == 0) return;
    if (kernel_.ElapsedMs() < view.timerDeadline) return;
    // The cadence follows the previous deadline, not the moment the tick ran.
    view.timerDeadline += view.timerInterval;
    Guarded([&] { Handlers()->OnTimer(); });
}

void SimToolkit::RunFor(std::uint64_t milliseconds) {
    const std::uint64_t end = kernel_.ElapsedMs() + milliseconds;
    while (true) {
        ProcessMessages();
        std::uint64_t next = end;
        // A tick that cannot run (a close is pending) is no deadline to stop at.
        if (WindowOpen() && !CloseRequested() && view_->timerEnabled && view_->timerInterval != 0) {
            next = std::min(next, view_->timerDeadline);
        }
        if (next <= kernel_.ElapsedMs()) {
            if (kernel_.ElapsedMs() >= end) break;
            continue;
        }
        kernel_.AdvanceClock(next - kernel_.ElapsedMs());
    }
}

}  // namespace tessarin::sim
