#pragma once
// The toolkit on plain Win32: a hidden application window that owns the main window (so no
// taskbar button shows) and parents the message boxes; hidden windows are message-only
// windows, so WSAAsyncSelect posts to them directly; the loop is GetMessage/DispatchMessage.
// Every handler of the core runs through Guarded, which shows what it throws in the error
// box, one box at a time.
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "platform/handler_nesting.h"
#include "platform/toolkit.h"

namespace tessarin::win32 {

class Win32MainWindow;

class Win32Toolkit : public Toolkit {
public:
    Win32Toolkit();
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    void SetTitle(const std::string& title) override;
    std::string Title() const override { return title_; }
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    bool CloseRequested() const override;
    WindowHandle ApplicationHandle() const override;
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

    // A close of the main window: carried out at once (true when it went through), or, while a
    // handler runs, deferred until the outermost one has returned.
    bool RequestClose();
    // Shows the error of a failed close with the choice to close anyway; true for that choice.
    bool AskCloseAnyway(const std::string& message);
    // Runs a handler; what it throws is shown in the error box. False when it threw.
    bool Guarded(const std::function<void()>& handler);
    // Ends the message loop (now, or before it starts).
    void EndLoop();
    // The session ends: the core keeps what it would lose, the window takes no more events,
    // and the loop ends. Once only.
    void EndSession();

    Win32MainWindow* Window() const { return window_.get(); }

private:
    static std::intptr_t __stdcall HiddenProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                    std::intptr_t lParam);
    static std::intptr_t __stdcall ApplicationProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                         std::intptr_t lParam);
    void ShowError(const std::string& message);
    void* BoxOwner() const;

    std::string title_;
    void* application_ = nullptr;
    bool errorBoxOpen_ = false;
    std::map<WindowHandle, WindowProcedure> hiddenWindows_;
    std::mt19937 random_;
    std::unique_ptr<Win32MainWindow> window_;
    MainWindowHandlers* handlers_ = nullptr;
    bool sessionEnded_ = false;
    bool endRequested_ = false;
    HandlerNesting nesting_;
};

// The executable's file name without its extension.
std::string ExecutableBaseName();

}  // namespace tessarin::win32
