#pragma once
// The toolkit without a display, for the headless program: a plain poll loop on the one
// thread. The main window is a timer and nothing to see; what the window would show reaches
// the log through the core. A message box is a line of the log and returns at once; an error
// a handler throws is a line of the log, and the loop goes on as after the error box's OK. A
// termination request that arrives while a handler waits is carried out once it has returned
// (ToolkitBase holds the rules).
// Readable descriptors (the ICMP sockets, the termination signals) are watched by the loop.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/event_log.h"
#include "platform/service_manager.h"
#include "platform/toolkit_base.h"

namespace tessarin::console {

using Clock = std::chrono::steady_clock;

struct LocaleForms;

// The supervisor timer and the window's geometry, which nobody sees: a screen of width 0.
class ConsoleMainView : public MainView {
public:
    void SetCaption(Caption, const std::string&) override {}
    void SetGaugeMaxValue(Gauge, std::uint32_t) override {}
    void SetGaugeProgress(Gauge, std::int64_t) override {}
    void SetStatusText(const std::string&) override {}
    void SetStatusHint(const std::string&) override {}
    void SetTimerInterval(std::uint32_t milliseconds) override;
    void SetTimerEnabled(bool enabled) override;
    bool TimerEnabled() const override { return enabled_; }
    int PrimaryScreenWidth() const override { return 0; }
    int OuterWidth() const override { return 0; }
    void MoveTo(int, int) override {}
    void HideOwnerWindow() override {}

    // Whether the timer runs (enabled, with an interval above 0), and its next deadline.
    bool Running() const { return enabled_ && interval_ > 0; }
    Clock::time_point Deadline() const { return deadline_; }
    // Called when the deadline has passed: the next deadline keeps the cadence of the
    // previous one, unless the loop fell a whole interval behind.
    void Fired(Clock::time_point now);

private:
    void Restart();

    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
    Clock::time_point deadline_{};
};

class ConsoleToolkit : public ToolkitBase, public ReadNotifier {
public:
    // `log` receives the message boxes and the errors; it must outlive the toolkit.
    explicit ConsoleToolkit(EventLog& log);
    ~ConsoleToolkit() override;

    // A descriptor that becomes readable when the process is asked to terminate: each time,
    // `drain` reads it empty and the session ends (the configuration is saved, the loop ends).
    void EndSessionWhenReadable(int descriptor, std::function<void()> drain);
    // Every pass of the loop is a sign of life for `manager` (which must outlive the toolkit):
    // the ticks, and the passes of a wait, since a dial stops the timer for its whole time.
    void ReportLifeTo(ServiceManager& manager) { lifeReport_ = &manager; }

    // The headless program runs as a service, not at a user's screen: it brings nothing forward.
    void BringRunningCopyForward() override {}
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    WindowHandle ApplicationHandle() const override { return kApplicationWindow; }
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override;
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    // The texts the window program shows in the same locale (locale_forms.h); for a locale
    // the table lacks, the C library's numeric date (with a four-digit year) and time.
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void Run() override;

    void WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) override;
    void Rearm(std::intptr_t descriptor) override;
    void Unwatch(std::intptr_t descriptor) override;

    static constexpr WindowHandle kApplicationWindow = 1;

protected:
    // The log line is all there is to it: the loop goes on as after the box's OK.
    void ShowBox(Box, const std::string&) override {}
    // Never asked: nothing closes the window but the session's end.
    bool AskCloseAnyway(const std::string&) override { return false; }
    MainView& BuildWindow(const MainWindowTexts& texts) override;
    void WindowEnded(WindowEnd how) override;
    void DestroyWindow() override;

private:
    struct Watch {
        WindowHandle window = 0;
        std::uint32_t msg = 0;
        bool armed = true;
    };
    struct Posted {
        WindowHandle window;
        Message message;
    };

    // One pass: waits at most `timeout` (-1: until something happens) for a descriptor,
    // announces the readable ones, fires the timer when due, and delivers the messages that
    // were queued before the delivery began.
    void Pass(int timeoutMs);
    int TimeoutUntilNextEvent() const;

    std::map<WindowHandle, WindowProcedure> windows_;
    WindowHandle nextWindow_ = 0x100;
    std::deque<Posted> queue_;
    std::map<std::intptr_t, Watch> watches_;
    int signalDescriptor_ = -1;
    std::function<void()> drainSignals_;
    ServiceManager* lifeReport_ = nullptr;
    const LocaleForms* forms_ = nullptr;  // null: the C library's forms
    std::unique_ptr<ConsoleMainView> view_;
};

}  // namespace tessarin::console
