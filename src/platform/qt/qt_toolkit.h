#pragma once
// The toolkit on Qt 6 Widgets. Every handler of the core runs through Guarded, which shows
// what it throws in the error box, one box at a time: an error raised while a box is open
// is not stacked on top of it. Readable descriptors are announced through QSocketNotifier.
#include <QLocale>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "platform/event_log.h"
#include "platform/handler_nesting.h"
#include "platform/toolkit.h"

namespace tessarin::qt {

class MainWindow;

// The locale's numeric short date with a four-digit year, and its long time (hours, minutes,
// seconds) without a time zone, as Windows' short date and long time formats give them; in
// characters Windows-1252 holds (Latin digits where the locale's own cannot be held, and
// without what else cannot).
QString ShortDateText(const QLocale& locale, const DateValue& date);
QString LongTimeText(const QLocale& locale, const TimeValue& time);

class QtToolkit : public Toolkit, public ReadNotifier {
public:
    QtToolkit();
    ~QtToolkit() override;

    // A descriptor that becomes readable when the process is asked to terminate: each time,
    // `drain` reads it empty and the session ends as at the desktop session's end.
    void EndSessionWhenReadable(int descriptor, std::function<void()> drain);

    // Where every message box's text and every error's message also goes, one line each
    // (an error that gets no box, since one is open, too); it must outlive the toolkit.
    // Until set, nothing is logged.
    void SetEventLog(EventLog& log) { log_ = &log; }

    void SetTitle(const std::string& title) override;
    std::string Title() const override { return title_; }
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    bool CloseRequested() const override;
    WindowHandle ApplicationHandle() const override { return kApplicationWindow; }
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override;
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void Randomize() override;
    std::uint32_t Random(std::uint32_t range) override;
    void CreateMainWindow(MainWindowHandlers& handlers) override;
    void Run() override;
    void DestroyMainWindow() override;

    void WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) override;
    void Rearm(std::intptr_t descriptor) override;
    void Unwatch(std::intptr_t descriptor) override;

    // Shows the error of a failed close with kCloseAnywayQuestion; true when the user chose to
    // close anyway. Any other way out of the box keeps the window.
    bool AskCloseAnyway(const std::string& message);
    // A close of the main window: carried out at once (true when it went through), or, while a
    // handler runs, deferred until the outermost one has returned.
    bool RequestClose();
    // Runs a handler; what it throws is shown in the error box. False when it threw. Closes
    // and session ends that arrive meanwhile are carried out after the outermost one.
    bool Guarded(const std::function<void()>& handler);
    // Ends the message loop with exit code 0.
    void EndLoop();
    // The display went away: what a session end keeps is kept (once), touching no window.
    void SaveForLostDisplay();

    MainWindow* Window() const { return window_.get(); }

    static constexpr WindowHandle kApplicationWindow = 1;

private:
    void ShowError(const std::string& message);
    void EndSession();
    void RunSessionEnding();
    void RunDeferred();

    EventLog* log_ = &DiscardedEventLog::Instance();
    std::string title_;
    bool errorBoxOpen_ = false;
    std::map<WindowHandle, QObject*> hiddenWindows_;
    WindowHandle nextWindow_ = 0x100;
    std::mt19937 random_;
    std::unique_ptr<MainWindow> window_;
    MainWindowHandlers* handlers_ = nullptr;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::map<std::intptr_t, std::unique_ptr<QSocketNotifier>> readNotifiers_;
    bool sessionEnded_ = false;
    HandlerNesting nesting_;
    bool endRequested_ = false;
    bool looping_ = false;
    bool creating_ = false;  // inside FormCreate
};

}  // namespace tessarin::qt
