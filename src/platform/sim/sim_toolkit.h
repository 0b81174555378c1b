#pragma once
// A deterministic toolkit for tests: a message queue for hidden windows, a main window whose
// controls are plain values, and a timer that runs on the SimKernel's clock. It derives from
// ToolkitBase as the real toolkits do, so the tests run their rules: errors thrown by handlers
// are caught at the handler boundary and recorded as the error boxes that would have been
// shown, and a close or session end inside a handler is deferred as there.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_kernel.h"
#include "platform/toolkit_base.h"

namespace tessarin::sim {

class SimMainView : public MainView {
public:
    // The labels show their texts at load.
    explicit SimMainView(const MainWindowTexts& texts);

    void SetCaption(Caption label, const std::string& text) override { captions[label] = text; }
    void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) override;
    void SetGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void SetStatusText(const std::string& text) override { statusText = text; }
    void SetStatusHint(const std::string& text) override {
        statusHint = text;
        ++statusHintSets;
    }
    void SetTimerInterval(std::uint32_t milliseconds) override;
    void SetTimerEnabled(bool enabled) override;
    bool TimerEnabled() const override { return timerEnabled; }
    int PrimaryScreenWidth() const override { return screenWidth; }
    int OuterWidth() const override { return outerWidth; }
    void MoveTo(int x, int y) override { left = x; top = y; }
    void HideOwnerWindow() override { ownerHidden = true; }

    std::map<Caption, std::string> captions;
    std::map<Gauge, std::uint32_t> gaugeMax;
    std::map<Gauge, std::int64_t> gaugeProgress;
    std::string statusText;
    std::string statusHint;
    int statusHintSets = 0;
    std::uint32_t timerInterval = 1000;
    bool timerEnabled = false;
    std::uint64_t timerDeadline = 0;  // on the SimKernel's clock
    int screenWidth = 1024;
    int outerWidth = 176;
    int left = -1;
    int top = -1;
    bool ownerHidden = false;
    const SimKernel* clock = nullptr;
};

class SimToolkit : public ToolkitBase {
public:
    // By default a session end that arrives while a handler runs waits until it has returned,
    // as on Qt and the console; SetSessionEndTimingForTesting follows Windows' rule instead.
    explicit SimToolkit(SimKernel& kernel) : ToolkitBase(SessionEndTiming::AfterTheRunningHandler, "tessarin"),
                                             kernel_(kernel) {}

    void ProcessMessages() override;
    // The clock moves on to the pause's end, stopping at each tick that falls due within it.
    void WaitForMessages(std::uint32_t milliseconds) override;
    WindowHandle ApplicationHandle() const override { return kApplicationWindow; }
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override { windows_.erase(window); }
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    // German short date and long time, as on the machine the texts of the tests come from.
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void BringRunningCopyForward() override { runningCopyCalls.push_back(messages.size()); }
    void Randomize() override { ++randomizeCalls; }
    std::uint32_t Random(std::uint32_t range) override;
    // Records the window's events (FormCreate, FormShow, FormClose) as they reach the form.
    void CreateMainWindow(MainWindowHandlers& handlers, const MainWindowTexts& texts) override;
    void Run() override;
    void DestroyMainWindow() override;
    using ToolkitBase::SetSessionEndTimingForTesting;

    // What the user does.
    void ClickPingButton();
    // A right click on the window and its History item.
    void ChooseHistoryMenu();
    // Lets `milliseconds` pass in the message loop: ticks fire at their deadlines.
    void RunFor(std::uint64_t milliseconds);

    SimMainView& View() { return *view_; }

    static constexpr WindowHandle kApplicationWindow = 0x10;
    std::vector<std::string> messages;    // ShowMessage texts, in order
    // One entry per call of BringRunningCopyForward: how many messages had been shown by then.
    std::vector<std::size_t> runningCopyCalls;
    std::vector<std::string> errorBoxes;  // error messages shown, in order
    // Errors of a failed close shown with the choice to close anyway, and the user's answer.
    std::vector<std::string> closeQuestions;
    bool closeAnyway = false;
    // Runs once while the next close question is open, as a user acting before answering it.
    std::function<void()> whileCloseQuestionOpen;
    std::deque<std::uint32_t> randomValues;  // answers of Random, before the default of 0
    int randomizeCalls = 0;
    int processMessagesCalls = 0;
    std::vector<std::uint32_t> waits;  // the pauses of WaitForMessages, in order
    // Runs once, at the next pass of ProcessMessages, as a user acting while the program waits.
    std::function<void()> onProcessMessages;
    // What Run does in place of a user; by default the user closes the window.
    std::function<void(SimToolkit&)> onRun;
    std::vector<std::string> events;  // "FormCreate", "FormShow", ..., in order

protected:
    void ShowBox(Box kind, const std::string& text) override;
    bool AskCloseAnyway(const std::string& message) override;
    MainView& BuildWindow(const MainWindowTexts& texts) override;
    void WindowEnded(WindowEnd how) override;
    void DestroyWindow() override { view_.reset(); }

private:
    // The form, with each event written down as it reaches it.
    class RecordedHandlers : public MainWindowHandlers {
    public:
        RecordedHandlers(MainWindowHandlers& form, std::vector<std::string>& events) : form_(form), events_(events) {}
        void FormCreate(MainView& view) override;
        void FormShow() override;
        void FormClose() override;
        void OnTimer() override { form_.OnTimer(); }
        void OnPingButton() override { form_.OnPingButton(); }
        void OnHistoryMenu() override { form_.OnHistoryMenu(); }
        void SessionEnding(SessionEndCause cause) override;

    private:
        MainWindowHandlers& form_;
        std::vector<std::string>& events_;
    };

    void FireDueTick();

    struct Posted {
        WindowHandle window;
        Message message;
    };

    SimKernel& kernel_;
    std::map<WindowHandle, WindowProcedure> windows_;
    std::deque<Posted> queue_;
    WindowHandle nextWindow_ = 0x1000;
    std::optional<SimMainView> view_;
    std::optional<RecordedHandlers> recorded_;
};

}  // namespace tessarin::sim
