#include "platform/win32/win32_toolkit.h"

#include <windows.h>
#include <commctrl.h>
// The interface's PostMessage, not the ANSI/Unicode macro of that name.
#undef PostMessage

#include <chrono>

#include "platform/win32/control_ids.h"
#include "platform/win32/win32_main_window.h"

namespace tessarin::win32 {

namespace {

constexpr const char* kHiddenWindowClass = "TessarinHiddenWindow";

Win32Toolkit* g_toolkit = nullptr;  // the one toolkit, for the window procedures only

HWND AsWindow(WindowHandle handle) {
    return reinterpret_cast<HWND>(handle);
}

SYSTEMTIME ToSystemTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    SYSTEMTIME st {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(millisecond);
    return st;
}

}  // namespace

std::string ExecutablePath() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

Win32Toolkit::Win32Toolkit() : ToolkitBase(SessionEndTiming::AtOnce, ExecutablePath()) {
    g_toolkit = this;
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    HINSTANCE instance = ::GetModuleHandleA(nullptr);

    WNDCLASSA hidden {};
    hidden.lpfnWndProc = reinterpret_cast<WNDPROC>(&Win32Toolkit::HiddenProcedure);
    hidden.hInstance = instance;
    hidden.lpszClassName = kHiddenWindowClass;
    ::RegisterClassA(&hidden);

    WNDCLASSA application {};
    application.lpfnWndProc = reinterpret_cast<WNDPROC>(&Win32Toolkit::ApplicationProcedure);
    application.hInstance = instance;
    application.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
    application.lpszClassName = kApplicationWindowClass;
    ::RegisterClassA(&application);
    // Top-level but never shown: it owns the main window and receives the session's end.
    application_ = ::CreateWindowExA(0, kApplicationWindowClass, Title().c_str(), WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, nullptr);
    Win32MainWindow::RegisterWindowClass();
}

Win32Toolkit::~Win32Toolkit() {
    window_.reset();
    for (auto& [handle, procedure] : hiddenWindows_) ::DestroyWindow(AsWindow(handle));
    if (application_ != nullptr) ::DestroyWindow(static_cast<HWND>(application_));
    g_toolkit = nullptr;
}

std::intptr_t __stdcall Win32Toolkit::HiddenProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                       std::intptr_t lParam) {
    HWND hwnd = static_cast<HWND>(window);
    // The core's procedures answer their own messages (WM_USER and up) and the session's
    // end; the system's own messages (creation, destruction) go the default way.
    if (g_toolkit != nullptr && (msg >= WM_USER || msg == WM_QUERYENDSESSION)) {
        const auto it = g_toolkit->hiddenWindows_.find(reinterpret_cast<WindowHandle>(hwnd));
        if (it != g_toolkit->hiddenWindows_.end()) {
            WindowProcedure procedure = it->second;  // the procedure may deallocate its window
            Message message {msg, wParam, lParam, 0};
            g_toolkit->Guarded([&] { procedure(message); });
            return message.result;
        }
    }
    return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::intptr_t __stdcall Win32Toolkit::ApplicationProcedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                            std::intptr_t lParam) {
    HWND hwnd = static_cast<HWND>(window);
    switch (msg) {
        case WM_QUERYENDSESSION: return TRUE;  // the session may end; the save follows at its end
        case WM_ENDSESSION:
            if (wParam != FALSE && g_toolkit != nullptr) g_toolkit->EndSession();
            return 0;
        case WM_CLOSE:
            // Closing the application closes the main window, through its own close sequence.
            if (g_toolkit != nullptr && g_toolkit->window_) {
                ::PostMessageA(static_cast<HWND>(g_toolkit->window_->NativeHandle()), WM_CLOSE, 0, 0);
            }
            return 0;
        default: return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void Win32Toolkit::SetTitle(const std::string& title) {
    ToolkitBase::SetTitle(title);
    if (application_ != nullptr) ::SetWindowTextA(static_cast<HWND>(application_), title.c_str());
}

void* Win32Toolkit::BoxOwner() const {
    if (window_ && !window_->Closed()) return window_->NativeHandle();
    return application_;
}

void Win32Toolkit::BringRunningCopyForward() {
    HWND running = ::FindWindowA(kMainWindowClass, nullptr);
    if (running == nullptr) return;
    // Asynchronous: a running copy busy in a handler must not hold this one up.
    ::ShowWindowAsync(running, ::IsIconic(running) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(running);
}

void Win32Toolkit::ShowBox(Box kind, const std::string& text) {
    const UINT icon = kind == Box::Error ? MB_ICONERROR : 0;
    ::MessageBoxA(static_cast<HWND>(BoxOwner()), text.c_str(), Title().c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

bool Win32Toolkit::AskCloseAnyway(const std::string& message) {
    const std::string text = message + "\r\n\r\n" + Texts().closeAnywayQuestion;
    const int answer = ::MessageBoxA(static_cast<HWND>(BoxOwner()), text.c_str(), Title().c_str(),
                                     MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    return answer == IDYES;
}

void Win32Toolkit::ProcessMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void Win32Toolkit::WaitForMessages(std::uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!CloseRequested()) {
        ProcessMessages();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || CloseRequested()) return;
        // Also for input that was already queued when it was last looked at.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

WindowHandle Win32Toolkit::ApplicationHandle() const {
    return reinterpret_cast<WindowHandle>(application_);
}

WindowHandle Win32Toolkit::AllocateHWnd(WindowProcedure procedure) {
    HWND window = ::CreateWindowExA(0, kHiddenWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return 0;
    const auto handle = reinterpret_cast<WindowHandle>(window);
    hiddenWindows_[handle] = std::move(procedure);
    return handle;
}

void Win32Toolkit::DeallocateHWnd(WindowHandle window) {
    // Destroying the window also discards the messages still queued for it.
    if (hiddenWindows_.erase(window) != 0) ::DestroyWindow(AsWindow(window));
}

bool Win32Toolkit::PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                               std::intptr_t lParam) {
    return ::PostMessageA(AsWindow(window), msg, wParam, lParam) != FALSE;
}

std::string Win32Toolkit::DateToStr(const DateValue& date) const {
    const SYSTEMTIME st = ToSystemTime(date.year, date.month, date.day, 0, 0, 0, 0);
    char text[128] = {};
    const int n = ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, sizeof text);
    return n > 0 ? std::string(text) : std::string();
}

std::string Win32Toolkit::TimeToStr(const TimeValue& time) const {
    const SYSTEMTIME st = ToSystemTime(2000, 1, 1, time.hour, time.minute, time.second, time.millisecond);
    char text[128] = {};
    // The user's time format: hours, minutes and seconds, never a zone.
    const int n = ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, text, sizeof text);
    return n > 0 ? std::string(text) : std::string();
}

MainView& Win32Toolkit::BuildWindow(const MainWindowTexts& texts) {
    window_ = std::make_unique<Win32MainWindow>(*this, *Handlers(), texts, application_);
    return *window_;
}

void Win32Toolkit::ShowWindow() {
    window_->ShowPlaced();
}

void Win32Toolkit::WindowEnded(WindowEnd how) {
    window_->MarkClosed();
    if (how == WindowEnd::Closed) window_->Hide();
}

void Win32Toolkit::DestroyWindow() {
    window_.reset();
}

void Win32Toolkit::Run() {
    // The window may have closed already, in a handler that pumped messages before the loop.
    MSG message;
    while (!LoopEnded() && ::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void Win32Toolkit::WakeLoop() {
    if (application_ != nullptr) ::PostMessageA(static_cast<HWND>(application_), WM_NULL, 0, 0);
}

}  // namespace tessarin::win32
