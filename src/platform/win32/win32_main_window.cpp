#include "platform/win32/win32_main_window.h"

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <limits>

#include "platform/win32/control_ids.h"
#include "platform/win32/win32_toolkit.h"

namespace tessarin::win32 {

namespace {

constexpr int kClientWidth = 170;
constexpr int kClientHeight = 184;
constexpr int kLabelHeight = 13;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

struct BevelPlace {
    bool raised;
    int x, y, w, h;
};
// The frames of the window's boxes, in the order they are drawn.
constexpr BevelPlace kBevels[] = {
    {true, 0, 0, 169, 57},   {false, 3, 3, 163, 51},  {true, 8, 8, 153, 41},   {true, 0, 60, 169, 57},
    {false, 3, 64, 163, 49}, {true, 6, 78, 157, 32},  {false, 0, 116, 169, 33}, {true, 2, 119, 165, 27},
};

struct LabelPlace {
    Caption caption;
    int id;
    bool rightAnchored;
    int x, y, w;
};
constexpr LabelPlace kLabels[] = {
    {Caption::InternetAddress, kIdInternetAddress, false, 14, 14, 52},
    {Caption::InternetSince, kIdInternetSince, false, 14, 29, 142},
    {Caption::TrafficSince, kIdTrafficSince, false, 7, 65, 139},
    {Caption::RateIn, kIdRateIn, true, 131, 119, 34},
    {Caption::RateOut, kIdRateOut, true, 131, 132, 34},
    {Caption::BytesOut, kIdBytesOut, true, 126, 92, 35},
    {Caption::BytesIn, kIdBytesIn, true, 126, 79, 35},
};

HWND AsWindow(void* window) {
    return static_cast<HWND>(window);
}

RECT WorkArea() {
    RECT area {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);  // the whole screen stays otherwise
    return area;
}

COLORREF TextColourOf(int id) {
    switch (id) {
        case kIdBytesIn:
        case kIdRateIn: return kBlue;
        case kIdBytesOut:
        case kIdRateOut: return kRed;
        default: return ::GetSysColor(COLOR_BTNTEXT);
    }
}

}  // namespace

void Win32MainWindow::RegisterWindowClass() {
    WNDCLASSA main {};
    main.style = CS_HREDRAW | CS_VREDRAW;
    main.lpfnWndProc = reinterpret_cast<WNDPROC>(&Win32MainWindow::Procedure);
    main.hInstance = ::GetModuleHandleA(nullptr);
    main.hIcon = ::LoadIconA(main.hInstance, MAKEINTRESOURCEA(1));
    main.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.lpszClassName = kMainWindowClass;
    ::RegisterClassA(&main);
}

Win32MainWindow::Win32MainWindow(Win32Toolkit& toolkit, MainWindowHandlers& handlers, void* owner)
    : toolkit_(toolkit), handlers_(handlers), owner_(owner) {
    RECT outer {0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
    window_ = ::CreateWindowExA(kWindowExStyle, kMainWindowClass, kMainWindowCaption, kWindowStyle, 0, 0,
                                outer.right - outer.left, outer.bottom - outer.top, AsWindow(owner), nullptr,
                                ::GetModuleHandleA(nullptr), this);
    // The system's 8-point size at the screen's resolution: 11 pixels at 96 dpi.
    HDC screen = ::GetDC(nullptr);
    const int height = -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    font_ = ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    CreateControls();
}

Win32MainWindow::~Win32MainWindow() {
    if (window_ != nullptr) {
        ::KillTimer(AsWindow(window_), kSupervisorTimerId);
        ::SetWindowLongPtrA(AsWindow(window_), GWLP_USERDATA, 0);
        ::DestroyWindow(AsWindow(window_));
    }
    if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
}

void* Win32MainWindow::AddControl(const char* windowClass, const char* text, unsigned long style, int id,
                                  int x, int y, int w, int h) {
    HWND control = ::CreateWindowExA(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                     AsWindow(window_), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

void Win32MainWindow::CreateControls() {
    for (const LabelPlace& place : kLabels) {
        Label label;
        label.rightAnchored = place.rightAnchored;
        label.left = place.x;
        label.right = place.x + place.w;
        label.top = place.y;
        label.control = AddControl("STATIC", "", (place.rightAnchored ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX,
                                   place.id, place.x, place.y, place.w, kLabelHeight);
        labels_[place.caption] = label;
        FitLabel(labels_[place.caption], LoadTimeText(place.caption));
    }
    AddControl("STATIC", "in:", SS_LEFT, kIdInLabel, 8, 79, 15, 17);
    AddControl("STATIC", "out:", SS_LEFT, kIdOutLabel, 8, 92, 22, 17);

    auto addBar = [&](Bar& bar, int id, COLORREF colour, int y) {
        bar.control = AddControl(PROGRESS_CLASSA, "", PBS_SMOOTH, id, 5, y, 107, 9);
        // A visual theme draws its own colours and ignores PBM_SETBARCOLOR: take it off.
        ::SetWindowTheme(AsWindow(bar.control), L" ", L" ");
        ::SendMessageA(AsWindow(bar.control), PBM_SETBARCOLOR, 0, colour);
        ::SendMessageA(AsWindow(bar.control), PBM_SETRANGE32, 0, 100);
    };
    addBar(gaugeIn_, kIdGaugeIn, kBlue, 121);
    addBar(gaugeOut_, kIdGaugeOut, kRed, 135);

    AddControl("BUTTON", "Ping", BS_PUSHBUTTON, kIdPingButton, 3, 151, 163, 15);

    // Placed by hand, as the window's tables place it, not docked by the control itself.
    statusBar_ = AddControl(STATUSCLASSNAMEA, "", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER,
                            kIdStatusBar, 0, 165, 170, 19);
    ::SendMessageA(AsWindow(statusBar_), SB_SIMPLE, TRUE, 0);
}

void Win32MainWindow::FitLabel(Label& label, const std::string& text) {
    // A text set again unchanged costs nothing: the tick sets the totals and rates every time.
    if (label.shown && text == label.text) return;
    HWND control = AsWindow(label.control);
    HDC dc = ::GetDC(control);
    HGDIOBJ previous = ::SelectObject(dc, static_cast<HFONT>(font_));
    SIZE extent {};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    // The label fits its text: a right-justified one keeps its right edge.
    const int width = std::max<int>(1, extent.cx);
    const int x = label.rightAnchored ? label.right - width : label.left;
    RECT old {};
    ::GetWindowRect(control, &old);
    ::MapWindowPoints(nullptr, AsWindow(window_), reinterpret_cast<POINT*>(&old), 2);
    const RECT fitted {x, label.top, x + width, label.top + kLabelHeight};
    if (!::EqualRect(&old, &fitted)) {
        // Nothing is drawn by the move itself: the new text paints the label's whole new
        // place, and the parent repaints only what the old text covered and the new does not
        // (the label draws an opaque background, so nothing else shows through).
        ::SetWindowPos(control, nullptr, x, label.top, width, kLabelHeight,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOCOPYBITS);
        HRGN uncovered = ::CreateRectRgnIndirect(&old);
        HRGN covered = ::CreateRectRgnIndirect(&fitted);
        if (::CombineRgn(uncovered, uncovered, covered, RGN_DIFF) != NULLREGION) {
            ::InvalidateRgn(AsWindow(window_), uncovered, TRUE);
        }
        ::DeleteObject(covered);
        ::DeleteObject(uncovered);
    }
    // The label repaints its own place with the new text.
    ::SetWindowTextA(control, text.c_str());
    label.text = text;
    label.shown = true;
}

void Win32MainWindow::SetCaption(Caption label, const std::string& text) {
    const auto it = labels_.find(label);
    if (it != labels_.end()) FitLabel(it->second, text);
}

void Win32MainWindow::SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) {
    Bar& bar = BarOf(gauge);
    bar.maximum = maximum;
    bar.shift = 0;
    while ((maximum >> bar.shift) > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) ++bar.shift;
    // A maximum of 0 shows an empty bar (the control wants a range that is not empty).
    const int top = maximum == 0 ? 1 : static_cast<int>(maximum >> bar.shift);
    ::SendMessageA(AsWindow(bar.control), PBM_SETRANGE32, 0, top);
}

void Win32MainWindow::SetGaugeProgress(Gauge gauge, std::int64_t progress) {
    Bar& bar = BarOf(gauge);
    const std::int64_t kept = std::clamp<std::int64_t>(progress, 0, bar.maximum);
    ::SendMessageA(AsWindow(bar.control), PBM_SETPOS, static_cast<WPARAM>(kept >> bar.shift), 0);
}

void Win32MainWindow::SetStatusText(const std::string& text) {
    ::SendMessageA(AsWindow(statusBar_), SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
    // Painted at once: the operation that set it may keep the loop busy for a while.
    ::UpdateWindow(AsWindow(statusBar_));
}

void Win32MainWindow::SetTimerInterval(std::uint32_t milliseconds) {
    timerInterval_ = milliseconds;
    ApplyTimer();
}

void Win32MainWindow::SetTimerEnabled(bool enabled) {
    if (enabled == timerEnabled_) return;
    timerEnabled_ = enabled;
    ApplyTimer();
}

void Win32MainWindow::ApplyTimer() {
    // An interval of 0 never fires; longer ones than the system's timer holds are cut to it.
    if (!timerEnabled_ || timerInterval_ == 0 || closed_) {
        ::KillTimer(AsWindow(window_), kSupervisorTimerId);
        return;
    }
    ::SetTimer(AsWindow(window_), kSupervisorTimerId, std::min<std::uint32_t>(timerInterval_, USER_TIMER_MAXIMUM),
               nullptr);
}

int Win32MainWindow::PrimaryScreenWidth() const {
    // The right edge of the work area, so that the window sits flush with its top-right corner.
    return WorkArea().right;
}

int Win32MainWindow::OuterWidth() const {
    RECT outer {};
    ::GetWindowRect(AsWindow(window_), &outer);
    return outer.right - outer.left;
}

void Win32MainWindow::MoveTo(int left, int top) {
    ::SetWindowPos(AsWindow(window_), HWND_TOPMOST, left, WorkArea().top + top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32MainWindow::HideOwnerWindow() {
    ::ShowWindow(AsWindow(owner_), SW_HIDE);
}

void Win32MainWindow::ShowPlaced() {
    ::ShowWindow(AsWindow(window_), SW_SHOWNORMAL);
    ::UpdateWindow(AsWindow(window_));
}

bool Win32MainWindow::RunCloseSequence() {
    if (closed_) return true;
    try {
        handlers_.FormClose();
    } catch (const std::exception& e) {
        // The window stays open unless the user chooses to lose what the save would keep.
        if (!toolkit_.AskCloseAnyway(e.what())) return false;
    }
    MarkClosed();
    ::ShowWindow(AsWindow(window_), SW_HIDE);
    return true;
}

void Win32MainWindow::MarkClosed() {
    closed_ = true;
    ApplyTimer();
}

void Win32MainWindow::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(AsWindow(window_), &paint);
    for (const BevelPlace& bevel : kBevels) {
        RECT frame {bevel.x, bevel.y, bevel.x + bevel.w, bevel.y + bevel.h};
        ::DrawEdge(dc, &frame, bevel.raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    ::EndPaint(AsWindow(window_), &paint);
}

std::intptr_t __stdcall Win32MainWindow::Procedure(void* window, unsigned msg, std::uintptr_t wParam,
                                                    std::intptr_t lParam) {
    HWND hwnd = static_cast<HWND>(window);
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Win32MainWindow*>(create->lpCreateParams)->window_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    return self->Handle(msg, wParam, lParam);
}

std::intptr_t Win32MainWindow::Handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    HWND hwnd = AsWindow(window_);
    switch (msg) {
        case WM_PAINT: Paint(); return 0;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, TextColourOf(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam))));
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<std::intptr_t>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == kIdPingButton && HIWORD(wParam) == BN_CLICKED && !toolkit_.CloseRequested()) {
                toolkit_.Guarded([this] { handlers_.OnPingButton(); });
            }
            return 0;
        case WM_TIMER:
            if (wParam == kSupervisorTimerId && !toolkit_.CloseRequested()) {
                toolkit_.Guarded([this] { handlers_.OnTimer(); });
            }
            return 0;
        case WM_CLOSE:
            if (!closed_) toolkit_.RequestClose();
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // The system ends the process soon after this returns: the save happens now.
            if (wParam != FALSE) toolkit_.EndSession();
            return 0;
        default: return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace tessarin::win32
