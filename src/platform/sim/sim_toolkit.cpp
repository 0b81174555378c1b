#include "platform/sim/sim_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tessarin::sim {

SimMainView::SimMainView() {
    for (Caption label : kAllCaptions) {
        captions[label] = LoadTimeText(label);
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

template <typename F>
bool SimToolkit::Guarded(F&& handler) {
    bool ok = true;
    {
        HandlerNesting::Running running(nesting_);
        try {
            handler();
        } catch (const std::exception& e) {
            errorBoxes.emplace_back(e.what());
            ok = false;
        }
    }
    RunDeferred();
    return ok;
}

void SimToolkit::RunDeferred() {
    switch (nesting_.Take()) {
        case HandlerNesting::Deferred::SessionEnd: EndSession(); break;
        case HandlerNesting::Deferred::Close: Close(); break;
        case HandlerNesting::Deferred::Nothing: break;
    }
}

void SimToolkit::ShowMessage(const std::string& text) {
    messages.push_back(text);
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

void SimToolkit::CreateMainWindow(MainWindowHandlers& handlers) {
    handlers_ = &handlers;
    view_.emplace();
    view_->clock = &kernel_;
    closed_ = false;
    {
        // A close during the start-up waits until the window is shown.
        HandlerNesting::Running running(nesting_);
        events.push_back("FormCreate");
        Guarded([&] { handlers.FormCreate(*view_); });
        events.push_back("FormShow");
        Guarded([&] { handlers.FormShow(); });
    }
    RunDeferred();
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
    view_.reset();
    handlers_ = nullptr;
}

void SimToolkit::ClickPingButton() {
    if (!WindowOpen() || CloseRequested()) return;
    events.push_back("OnPingButton");
    Guarded([&] { handlers_->OnPingButton(); });
}

bool SimToolkit::RequestClose() {
    if (closed_) return true;
    if (nesting_.Inside()) {
        events.push_back("CloseDeferred");
        nesting_.Defer(HandlerNesting::Deferred::Close);
        return false;
    }
    return Close();
}

bool SimToolkit::Close() {
    events.push_back("FormClose");
    HandlerNesting::Running running(nesting_);
    try {
        handlers_->FormClose();
    } catch (const std::exception& e) {
        errorBoxes.emplace_back(e.what());
        closeQuestions.emplace_back(e.what());
        if (!closeAnyway) return false;
    }
    closed_ = true;
    view_->timerEnabled = false;
    return true;
}

void SimToolkit::EndSession() {
    if (sessionEnded_) return;
    if (nesting_.Inside()) {
        events.push_back("SessionEndDeferred");
        nesting_.Defer(HandlerNesting::Deferred::SessionEnd);
        return;
    }
    sessionEnded_ = true;
    events.push_back("SessionEnding");
    if (handlers_ != nullptr && !closed_) {
        try {
            handlers_->SessionEnding();
        } catch (const std::exception&) {
            // The session ends whatever happens; there is nobody left to show a box to.
        }
    }
    closed_ = true;
}

void SimToolkit::FireDueTick() {
    if (!WindowOpen() || CloseRequested()) return;
    SimMainView& view = *view_;
    if (!view.timerEnabled || view.timerInterval == 0) return;
    if (kernel_.ElapsedMs() < view.timerDeadline) return;
    // The cadence follows the previous deadline, not the moment the tick ran.
    view.timerDeadline += view.timerInterval;
    Guarded([&] { handlers_->OnTimer(); });
}

void SimToolkit::RunFor(std::uint64_t milliseconds) {
    const std::uint64_t end = kernel_.ElapsedMs() + milliseconds;
    while (true) {
        ProcessMessages();
        std::uint64_t next = end;
        if (WindowOpen() && view_->timerEnabled && view_->timerInterval != 0) {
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
