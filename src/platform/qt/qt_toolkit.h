#pragma once
// The toolkit on Qt 6 Widgets: the boxes are QMessageBoxes, the loop is QApplication's, and
// readable descriptors are announced through QSocketNotifier. A session end that arrives
// while a handler runs waits until it has returned (ToolkitBase holds the rules).
#include <QLocale>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>

#include "platform/running_copy_line.h"
#include "platform/toolkit_base.h"

namespace tessarin::qt {

class MainWindow;

// The locale's numeric short date with a four-digit year, and its long time (hours, minutes,
// seconds) without a time zone, as Windows' short date and long time formats give them; in
// characters Windows-1252 holds (Latin digits where the locale's own cannot be held, and
// without what else cannot).
QString ShortDateText(const QLocale& locale, const DateValue& date);
QString LongTimeText(const QLocale& locale, const TimeValue& time);

class QtToolkit : public ToolkitBase, public ReadNotifier {
public:
    QtToolkit();
    ~QtToolkit() override;

    // The line on which a second start calls this copy once it runs its window, and on which
    // this copy calls the running one when it is the second start; it must outlive the toolkit.
    // Until set, a second start brings nothing forward.
    void SetRunningCopyLine(RunningCopyLine& line) { runningCopyLine_ = &line; }
    // A descriptor that becomes readable when the process is asked to terminate: each time,
    // `drain` reads it empty and the session ends as at the desktop session's end.
    void EndSessionWhenReadable(int descriptor, std::function<void()> drain);

    void BringRunningCopyForward() override;
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    WindowHandle ApplicationHandle() const override { return kApplicationWindow; }
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override;
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void Run() override;

    void WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) override;
    void Rearm(std::intptr_t descriptor) override;
    void Unwatch(std::intptr_t descriptor) override;

    // The display went away: what a session end keeps is kept (once), touching no window.
    void SaveForLostDisplay() { KeepWhatTheSessionEndKeeps(); }

    MainWindow* Window() const { return window_.get(); }

    static constexpr WindowHandle kApplicationWindow = 1;

protected:
    void ShowBox(Box kind, const std::string& text) override;
    // The error with the question below it, and the buttons to close anyway and to keep the
    // window, which is the default; any other way out of the box keeps the window too.
    bool AskCloseAnyway(const std::string& message) override;
    MainView& BuildWindow(const MainWindowTexts& texts) override;
    void ShowWindow() override;
    void WindowEnded(WindowEnd how) override;
    void DestroyWindow() override;
    // Closes the modal boxes that are open.
    void EndWaits() override;
    void WakeLoop() override;

private:
    std::map<WindowHandle, QObject*> hiddenWindows_;
    WindowHandle nextWindow_ = 0x100;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::map<std::intptr_t, std::unique_ptr<QSocketNotifier>> readNotifiers_;
    RunningCopyLine* runningCopyLine_ = nullptr;
    bool answering_ = false;
    bool looping_ = false;
};

}  // namespace tessarin::qt
