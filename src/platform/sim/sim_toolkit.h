#pragma once
// A deterministic toolkit for tests: a message queue for hidden windows, a main window whose
// controls are plain values, and a timer that runs on the SimKernel's clock. Errors thrown by
// handlers are caught at the handler boundary, as the real toolkit does, and recorded as the
// error boxes that would have been shown.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/handler_nesting.h"
#include "platform/sim/sim_kernel.h"
#include "platform/toolkit.h"

namespace tessarin::sim {

class SimMainView : public MainView {
public:
    SimMainView();

    void SetCaption(Caption label, const std::string& text) override { captions[label] = text; }
    void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) override;
    void SetGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void SetStatusText(const std::string& text) override { statusText = text; }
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

class SimToolkit : public Toolkit {
public:
    explicit SimToolkit(SimKernel& kernel) : kernel_(kernel) {}

    void SetTitle(const std::string& title) override { title_ = title; }
    std::string Title() const override { return title_; }
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    // The clock moves on to the pause's end, stopping at each tick that falls due within it.
    void WaitForMessages(std::uint32_t milliseconds) override;
    bool CloseRequested() const override { return nesting_.Pending() || closed_; }
    WindowHandle ApplicationHandle() const override { return kApplicationWindow; }
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override { windows_.erase(window); }
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    // German short date and long time, as on the machine the texts of the tests come from.
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void Randomize() override { ++randomizeCalls; }
    std::uint32_t Random(std::uint32_t range) override;
    void CreateMainWindow(MainWindowHandlers& handlers) override;
    void Run() override;
    void DestroyMainWindow() override;

    // What the user does.
    void ClickPingButton();
    // A close request, as the window's close box gives it; true when the window closed. Inside
    // a handler it is deferred until the outermost handler has returned.
    bool RequestClose();
    // The session ends or a termination signal arrived; deferred like a close.
    void EndSession();
    // Lets `milliseconds` pass in the message loop: ticks fire at their deadlines.
    void RunFor(std::uint64_t milliseconds);

    SimMainView& View() { return *view_; }
    bool WindowOpen() const { return view_.has_value() && !closed_; }

    static constexpr WindowHandle kApplicationWindow = 0x10;
    std::vector<std::string> messages;    // ShowMessage texts, in order
    std::vector<std::string> errorBoxes;  // error messages shown, in order
    // Errors of a failed close shown with the choice to close anyway, and the user's answer.
    std::vector<std::string> closeQuestions;
    bool closeAnyway = false;
    std::deque<std::uint32_t> randomValues;  // answers of Random, before the default of 0
    int randomizeCalls = 0;
    int processMessagesCalls = 0;
    std::vector<std::uint32_t> waits;  // the pauses of WaitForMessages, in order
    // Runs once, at the next pass of ProcessMessages, as a user acting while the program waits.
    std::function<void()> onProcessMessages;
    // What Run does in place of a user; by default the user closes the window.
    std::function<void(SimToolkit&)> onRun;
    std::vector<std::string> events;  // "FormCreate", "FormShow", ..., in order

private:
    template <typename F>
    bool Guarded(F&& handler);
    void FireDueTick();
    bool Close();
    void RunDeferred();

    struct Posted {
        WindowHandle window;
        Message message;
    };

    SimKernel& kernel_;
    std::string title_ = "tessarin";
    std::map<WindowHandle, WindowProcedure> windows_;
    std::deque<Posted> queue_;
    WindowHandle nextWindow_ = 0x1000;
    std::optional<SimMainView> view_;
    MainWindowHandlers* handlers_ = nullptr;
    bool closed_ = false;
    HandlerNesting nesting_;
    bool sessionEnded_ = false;
};

}  // namespace tessarin::sim
