#pragma once
// The toolkit on plain Win32: a hidden application window that owns the main window (so no
// taskbar button shows) and parents the message boxes; hidden windows are message-only
// windows, so WSAAsyncSelect posts to them directly; the loop is GetMessage/DispatchMessage.
// Windows ends the process soon after the session's end has been told, so that end is carried
// out at once, also inside a handler's wait (ToolkitBase holds the rules).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/toolkit_base.h"

namespace tessarin::win32 {

class Win32MainWindow;

class Win32Toolkit : public ToolkitBase {
public:
    Win32Toolkit();
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    // Also the hidden application window's text, which the task list shows.
    void SetTitle(const std::string& title) override;
    // The running copy's main window, found by its class (this copy has none), restored and
    // made the foreground window, which this process may hand on right after its box.
    void BringRunningCopyForward() override;
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    WindowHandle ApplicationHandle() const override;
    WindowHandle AllocateHWnd(WindowProcedure procedure) override;
    void DeallocateHWnd(WindowHandle window) override;
    bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    std::string DateToStr(const DateValue& date) const override;
    std::string TimeToStr(const TimeValue& time) const override;
    void Run() override;

    Win32MainWindow* Window() const { return window_.get(); }

protected:
    void ShowBox(Box kind, const std::string& text) override;
    // The error and the question in one box: Yes closes anyway; No, the default, keeps it.
    bool AskCloseAnyway(const std::string& message) override;
    MainView& BuildWindow(const MainWindowTexts& texts) override;
    void ShowWindow() override;
    // A window that closed goes out of sight.
    void WindowEnded(WindowEnd how) override;
    void DestroyWindow() override;
    // A flag and a wake-up, not WM_QUIT: a quit message would also end any message box that
    // happens to be open in a nested loop.
    void WakeLoop() override;

private:
    static std::intptr_t __stdcall HiddenProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                    std::intptr_t lParam);
    static std::intptr_t __stdcall ApplicationProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                         std::intptr_t lParam);
    void* BoxOwner() const;

    void* application_ = nullptr;
    std::map<WindowHandle, WindowProcedure> hiddenWindows_;
    std::unique_ptr<Win32MainWindow> window_;
};

// The executable's path, as the system gives it.
std::string ExecutablePath();

}  // namespace tessarin::win32
