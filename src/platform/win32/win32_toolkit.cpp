#include "platform/win32/win32_toolkit.h"

#include <windows.h>
#include <commctrl.h>
// The interface's PostMessage, not the ANSI/Unicode macro of that name.
#undef PostMessage

#include <chrono>
#include <exception>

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

std::string ExecutableBaseName() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, n);
    const std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

Win32Toolkit::Win32Toolkit() : title_(ExecutableBaseName()) {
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
    application_ = ::CreateWindowExA(0, kApplicationWindowClass, title_.c_str(), WS_POPUP, 0, 0, 0, 0,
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
    title_ = title;
    if (application_ != nullptr) ::SetWindowTextA(static_cast<HWND>(application_), title.c_str());
}

void* Win32Toolkit::BoxOwner() const {
    if (window_ && !window_->Closed()) return window_->NativeHandle();
    return application_;
}

void Win32Toolkit::ShowMessage(const std::string& text) {
    ::MessageBoxA(static_cast<HWND>(BoxOwner()), text.c_str(), title_.c_str(), MB_OK | MB_SETFOREGROUND);
}

void Win32Toolkit::ShowError(const std::string& message) {
    if (errorBoxOpen_) return;  // one box at a time: a repeated error does not pile up
    errorBoxOpen_ = true;
    ::MessageBoxA(static_cast<HWND>(BoxOwner()), message.c_str(), title_.c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    errorBoxOpen_ = false;
}

bool Win32Toolkit::Guarded(const std::function<void()>& handler) {
    bool ok = true;
    {
        HandlerNesting::Running running(nesting_);
        try {
            handler();
        } catch (const std::exception& e) {
            ShowError(e.what());
            ok = false;
        }
    }
    if (nesting_.Take() == HandlerNesting::Deferred::Close) RequestClose();
    return ok;
}

bool Win32Toolkit::CloseRequested() const {
    return nesting_.Pending() || sessionEnded_ || (window_ && window_->Closed());
}

bool Win32Toolkit::RequestClose() {
    if (!window_) return false;
    if (window_->Closed()) return true;
    if (nesting_.Inside()) {
        // The running handler's waits end, then the close runs.
        nesting_.Defer(HandlerNesting::Deferred::Close);
        return false;
    }
    bool closed = false;
    {
        HandlerNesting::Running running(nesting_);
        closed = window_->RunCloseSequence();
    }
    if (closed) EndLoop();
    return closed;
}

bool Win32Toolkit::AskCloseAnyway(const std::string& message) {
    if (errorBoxOpen_) return false;
    errorBoxOpen_ = true;
    const std::string text = message + "\r\n\r\n" + kCloseAnywayQuestion;
    // Yes closes anyway; No, the default, keeps the window.
    const int answer = ::MessageBoxA(static_cast<HWND>(BoxOwner()), text.c_str(), title_.c_str(),
                                     MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    errorBoxOpen_ = false;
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

void Win32Toolkit::Randomize() {
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
}

std::uint32_t Win32Toolkit::Random(std::uint32_t range) {
    if (range == 0) return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

void Win32Toolkit::CreateMainWindow(MainWindowHandlers& handlers) {
    handlers_ = &handlers;
    window_ = std::make_unique<Win32MainWindow>(*this, handlers, application_);
    // A close during the start-up waits until the window is shown.
    Guarded([&] {
        Guarded([&] { handlers.FormCreate(*window_); });
        window_->ShowPlaced();
        Guarded([&] { handlers.FormShow(); });
    });
}

void Win32Toolkit::Run() {
    // The window may have closed already, in a handler that pumped messages before the loop.
    MSG message;
    while (!endRequested_ && ::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void Win32Toolkit::EndLoop() {
    // A flag and a wake-up, not WM_QUIT: a quit message would also end any message box that
    // happens to be open in a nested loop.
    endRequested_ = true;
    if (application_ != nullptr) ::PostMessageA(static_cast<HWND>(application_), WM_NULL, 0, 0);
}

void Win32Toolkit::EndSession() {
    // Not deferred like a close: Windows ends the process soon after WM_ENDSESSION returns,
    // so the save happens now, also inside a wait; the handler that waits starts nothing more.
    if (sessionEnded_) return;
    sessionEnded_ = true;
    if (window_ && !window_->Closed() && handlers_ != nullptr) {
        try {
            handlers_->SessionEnding();
        } catch (const std::exception&) {
            // Nobody is left to read a box; the previous file stays whole.
        }
        window_->MarkClosed();
    }
    EndLoop();
}

void Win32Toolkit::DestroyMainWindow() {
    window_.reset();
    handlers_ = nullptr;
}

}  // namespace tessarin::win32
