#include "platform/win32/win32_main_window.h"

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <limits>

#include "platform/main_window_layout.h"
#include "platform/win32/control_ids.h"
#include "platform/win32/win32_toolkit.h"

namespace tessarin::win32 {

namespace {

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// Each label's control, in the order the window creates them.
struct LabelControl {
    Caption caption;
    int id;
};
constexpr LabelControl kLabelControls[] = {
    {Caption::InternetAddress, kIdInternetAddress}, {Caption::InternetSince, kIdInternetSince},
    {Caption::TrafficSince, kIdTrafficSince},       {Caption::RateIn, kIdRateIn},
    {Caption::RateOut, kIdRateOut},                 {Caption::BytesOut, kIdBytesOut},
    {Caption::BytesIn, kIdBytesIn},
};

HWND AsWindow(void* window) {
    return static_cast<HWND>(window);
}

// The window menu of a fixed tool window offers moving and closing only: the system greys
// the other items for this style, but still lists them.
void KeepMoveAndCloseInTheWindowMenu(HWND window) {
    HMENU menu = ::GetSystemMenu(window, FALSE);
    for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) ::DeleteMenu(menu, command, MF_BYCOMMAND);
}

RECT WorkArea() {
    RECT area {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);  // the whole screen stays otherwise
    return area;
}

COLORREF ColourOf(Ink ink) {
    switch (ink) {
        case Ink::Blue: return RGB(kBlueInk.red, kBlueInk.green, kBlueInk.blue);
        case Ink::Red: return RGB(kRedInk.red, kRedInk.green, kRedInk.blue);
        case Ink::Plain: break;
    }
    return ::GetSysColor(COLOR_BTNTEXT);
}

COLORREF TextColourOf(int id) {
    for (const LabelControl& label : kLabelControls) {
        if (label.id == id) return ColourOf(LabelPlaceOf(label.caption).ink);
    }
    return ColourOf(Ink::Plain);
}

std::string TextAt(const std::map<Caption, std::string>& table, Caption caption) {
    const auto it = table.find(caption);
    return it == table.end() ? std::string() : it->second;
}

// The controls whose place is fixed, for laying them out again at another resolution.
struct FixedControl {
    int id;
    const ControlPlace* place;
};
constexpr FixedControl kFixedControls[] = {
    {kIdInLabel, &kInRowCaptionPlace}, {kIdOutLabel, &kOutRowCaptionPlace}, {kIdGaugeIn, &kGaugeInPlace},
    {kIdGaugeOut, &kGaugeOutPlace},    {kIdPingButton, &kPingButtonPlace},  {kIdStatusBar, &kStatusBarPlace},
};

// The face of the narrower forms: MS Sans Serif's TrueType twin, on every Windows, which (unlike
// the bitmap original) draws at any size and width.
constexpr const char* kNarrowFace = "Microsoft Sans Serif";
// A simple status bar draws its text this far in from its border.
constexpr int kStatusTextInset = 3;

// The window's resolution: GetDpiForWindow where the system has it (Windows 10 1607 on; looked
// up, not linked, so that older systems still start), else the screen's.
int DpiOf(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr) {
        if (const UINT dpi = dpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

HFONT MakeFont(const char* face, int pixels, int averageWidth) {
    return ::CreateFontA(-pixels, averageWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// How wide `text` draws in `font` on the control, and (when asked) the font's average width.
int TextWidth(HWND control, HFONT font, const std::string& text, int* averageWidth = nullptr) {
    HDC dc = ::GetDC(control);
    HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE extent {};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (averageWidth != nullptr) {
        TEXTMETRICA metrics {};
        ::GetTextMetricsA(dc, &metrics);
        *averageWidth = metrics.tmAveCharWidth;
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return extent.cx;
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

Win32MainWindow::Win32MainWindow(Win32Toolkit& toolkit, MainWindowHandlers& handlers, const MainWindowTexts& texts,
                                 void* owner)
    : toolkit_(toolkit), handlers_(handlers), owner_(owner) {
    RECT outer {0, 0, kMainClientWidth, kMainClientHeight};
    ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
    window_ = ::CreateWindowExA(kWindowExStyle, kMainWindowClass, texts.caption.c_str(), kWindowStyle, 0, 0,
                                outer.right - outer.left, outer.bottom - outer.top, AsWindow(owner), nullptr,
                                ::GetModuleHandleA(nullptr), this);
    KeepMoveAndCloseInTheWindowMenu(AsWindow(window_));
    // Built at the resolution of the monitor it opens on; WM_DPICHANGED lays it out again.
    dpi_ = DpiOf(AsWindow(window_));
    if (dpi_ != 96) {
        outer = RECT {0, 0, Scaled(kMainClientWidth), Scaled(kMainClientHeight)};
        ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
        ::SetWindowPos(AsWindow(window_), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    MakeFonts();
    CreateControls(texts);
}

int Win32MainWindow::Scaled(int value) const {
    return ::MulDiv(value, dpi_, 96);
}

void Win32MainWindow::MakeFonts() {
    // The system's 8-point size at the window's resolution: 11 pixels at 96 dpi.
    font_ = MakeFont("MS Sans Serif", ::MulDiv(8, dpi_, 72), 0);
    // Each narrower form: the face's own average width at its size, then drawn narrower than that.
    HWND window = AsWindow(window_);
    narrowerFonts_.clear();
    for (const NarrowerFont& form : kNarrowerFonts) {
        const int pixels = Scaled(form.pixels);
        HFONT natural = MakeFont(kNarrowFace, pixels, 0);
        int average = 0;
        TextWidth(window, natural, "", &average);
        ::DeleteObject(natural);
        narrowerFonts_.push_back(MakeFont(kNarrowFace, pixels, std::max(1, ::MulDiv(average, form.stretchPercent, 100))));
    }
}

void Win32MainWindow::DeleteFonts(void* font, const std::vector<void*>& narrower) {
    if (font != nullptr) ::DeleteObject(static_cast<HFONT>(font));
    for (void* each : narrower) ::DeleteObject(static_cast<HFONT>(each));
}

void Win32MainWindow::ApplyDpi(int dpi) {
    dpi_ = dpi;
    void* previous = font_;
    const std::vector<void*> previousNarrower = narrowerFonts_;
    MakeFonts();
    for (const FixedControl& fixed : kFixedControls) {
        HWND control = ::GetDlgItem(AsWindow(window_), fixed.id);
        const ControlPlace& place = *fixed.place;
        ::SetWindowPos(control, nullptr, Scaled(place.x), Scaled(place.y), Scaled(place.width),
                       Scaled(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    for (auto& [caption, label] : labels_) {
        label.shown = false;  // measured again in the new font
        FitLabel(label, label.text);
    }
    SetStatusText(status_);
    // No control holds them any more.
    DeleteFonts(previous, previousNarrower);
    ::InvalidateRect(AsWindow(window_), nullptr, TRUE);
}

void* Win32MainWindow::FittingFont(void* control, const std::string& text, int room, int& width) const {
    HWND where = AsWindow(control);
    width = TextWidth(where, static_cast<HFONT>(font_), text);
    if (width <= room) return font_;
    void* narrower = font_;
    for (void* form : narrowerFonts_) {
        narrower = form;
        width = TextWidth(where, static_cast<HFONT>(form), text);
        if (width <= room) break;
    }
    return narrower;
}

Win32MainWindow::~Win32MainWindow() {
    if (window_ != nullptr) {
        ::KillTimer(AsWindow(window_), kSupervisorTimerId);
        ::SetWindowLongPtrA(AsWindow(window_), GWLP_USERDATA, 0);
        ::DestroyWindow(AsWindow(window_));
    }
    DeleteFonts(font_, narrowerFonts_);
    if (menu_ != nullptr) ::DestroyMenu(static_cast<HMENU>(menu_));
}

void* Win32MainWindow::AddControl(const char* windowClass, const char* text, unsigned long style, int id,
                                  int x, int y, int w, int h) {
    HWND control = ::CreateWindowExA(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                     AsWindow(window_), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

void Win32MainWindow::CreateControls(const MainWindowTexts& texts) {
    auto add = [&](const char* windowClass, const std::string& text, unsigned long style, int id,
                   const ControlPlace& place) {
        return AddControl(windowClass, text.c_str(), style, id, Scaled(place.x), Scaled(place.y),
                          Scaled(place.width), Scaled(place.height));
    };
    for (const LabelControl& control : kLabelControls) {
        const LabelPlace& place = LabelPlaceOf(control.caption);
        Label label;
        label.caption = control.caption;
        label.rightAnchored = place.rightJustified;
        label.left = place.x;
        label.right = place.x + place.width;
        label.top = place.y;
        label.control = add("STATIC", "", (place.rightJustified ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX, control.id,
                            ControlPlace{place.x, place.y, place.width, kLabelHeight});
        labels_[control.caption] = label;
        FitLabel(labels_[control.caption], TextAt(texts.atLoad, control.caption));
    }
    add("STATIC", texts.inRowCaption, SS_LEFT, kIdInLabel, kInRowCaptionPlace);
    add("STATIC", texts.outRowCaption, SS_LEFT, kIdOutLabel, kOutRowCaptionPlace);

    auto addBar = [&](Bar& bar, Gauge gauge, int id) {
        bar.control = add(PROGRESS_CLASSA, "", PBS_SMOOTH, id, GaugePlaceOf(gauge));
        // A visual theme draws its own colours and ignores PBM_SETBARCOLOR: take it off.
        ::SetWindowTheme(AsWindow(bar.control), L" ", L" ");
        ::SendMessageA(AsWindow(bar.control), PBM_SETBARCOLOR, 0, ColourOf(GaugeInkOf(gauge)));
        ::SendMessageA(AsWindow(bar.control), PBM_SETRANGE32, 0, 100);
    };
    addBar(gaugeIn_, Gauge::In, kIdGaugeIn);
    addBar(gaugeOut_, Gauge::Out, kIdGaugeOut);

    add("BUTTON", texts.pingButton, BS_PUSHBUTTON, kIdPingButton, kPingButtonPlace);

    // Placed by hand, as the window's tables place it, not docked by the control itself.
    statusBar_ = add(STATUSCLASSNAMEA, "", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, kIdStatusBar,
                     kStatusBarPlace);
    ::SendMessageA(AsWindow(statusBar_), SB_SIMPLE, TRUE, 0);

    // The status bar's hover text: a tool tip over the whole bar, its text set by the core.
    tooltip_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, AsWindow(window_),
                                 nullptr, ::GetModuleHandleA(nullptr), nullptr);
    TOOLINFOA tool {};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = AsWindow(window_);
    tool.uId = reinterpret_cast<UINT_PTR>(statusBar_);
    tool.lpszText = const_cast<char*>("");
    ::SendMessageA(AsWindow(tooltip_), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    // One line however long: the width of a screen.
    ::SendMessageA(AsWindow(tooltip_), TTM_SETMAXTIPWIDTH, 0, ::GetSystemMetrics(SM_CXSCREEN));

    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, kIdHistoryItem, texts.historyMenuItem.c_str());
    menu_ = menu;
}

void Win32MainWindow::FitLabel(Label& label, const std::string& text) {
    // A text set again unchanged costs nothing: the tick sets the totals and rates every time.
    if (label.shown && text == label.text) return;
    HWND control = AsWindow(label.control);
    // The label fits its text, within its box: a text too wide for the window font is drawn in
    // a narrower form of it. A right-justified label keeps its right edge.
    const int room = Scaled(CaptionBoxOf(label.caption).width);
    int drawn = 0;
    void* font = FittingFont(control, text, room, drawn);
    const int width = std::clamp(drawn, 1, room);
    const int x = label.rightAnchored ? Scaled(label.right) - width : Scaled(label.left);
    const int top = Scaled(label.top);
    const int height = Scaled(kLabelHeight);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    RECT old {};
    ::GetWindowRect(control, &old);
    ::MapWindowPoints(nullptr, AsWindow(window_), reinterpret_cast<POINT*>(&old), 2);
    const RECT fitted {x, top, x + width, top + height};
    if (!::EqualRect(&old, &fitted)) {
        // Nothing is drawn by the move itself: the new text paints the label's whole new
        // place, and the parent repaints only what the old text covered and the new does not
        // (the label draws an opaque background, so nothing else shows through).
        ::SetWindowPos(control, nullptr, x, top, width, height,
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
    // A long status line is drawn in a narrower form of the window font, so it fits the bar.
    status_ = text;
    HWND bar = AsWindow(statusBar_);
    RECT client {};
    ::GetClientRect(bar, &client);
    int borders[3] = {};
    ::SendMessageA(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    int drawn = 0;
    void* font = FittingFont(statusBar_, text, client.right - 2 * (borders[0] + Scaled(kStatusTextInset)), drawn);
    ::SendMessageA(bar, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageA(AsWindow(statusBar_), SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
    // Painted at once: the operation that set it may keep the loop busy for a while.
    ::UpdateWindow(AsWindow(statusBar_));
}

void Win32MainWindow::SetStatusHint(const std::string& text) {
    hint_ = text;
    TOOLINFOA tool {};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = AsWindow(window_);
    tool.uId = reinterpret_cast<UINT_PTR>(statusBar_);
    tool.lpszText = hint_.data();
    ::SendMessageA(AsWindow(tooltip_), TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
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

void Win32MainWindow::Hide() {
    ::ShowWindow(AsWindow(window_), SW_HIDE);
}

void Win32MainWindow::MarkClosed() {
    closed_ = true;
    ApplyTimer();
}

void Win32MainWindow::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(AsWindow(window_), &paint);
    for (const BevelPlace& bevel : kBevelPlaces) {
        const ControlPlace& place = bevel.place;
        RECT frame {Scaled(place.x), Scaled(place.y), Scaled(place.x + place.width), Scaled(place.y + place.height)};
        ::DrawEdge(dc, &frame, bevel.style == BevelStyle::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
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
            // The menu's item: posted once the menu has gone.
            if (LOWORD(wParam) == kIdHistoryItem && HIWORD(wParam) == 0 && lParam == 0 &&
                !toolkit_.CloseRequested()) {
                toolkit_.Guarded([this] { handlers_.OnHistoryMenu(); });
            }
            return 0;
        case WM_CONTEXTMENU: {
            // From the window or, passed on by DefWindowProc, from any of its controls.
            if (closed_ || toolkit_.CloseRequested()) return 0;
            POINT at {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            if (lParam == -1) {  // from the keyboard: at the window's top-left corner
                at = POINT {0, 0};
                ::ClientToScreen(hwnd, &at);
            }
            ::TrackPopupMenu(static_cast<HMENU>(menu_), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kSupervisorTimerId && !toolkit_.CloseRequested()) {
                toolkit_.Guarded([this] { handlers_.OnTimer(); });
            }
            return 0;
        case WM_CLOSE:
            if (!closed_) toolkit_.RequestClose();
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another resolution: the place the system suggests, and the
            // layout at the new resolution.
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyDpi(HIWORD(wParam));
            return 0;
        }
        case WM_SYSCOMMAND:
            // Not offered, and refused when asked for all the same (a key, another program):
            // minimised, the window would have no taskbar button to come back from.
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE:
                case SC_MAXIMIZE:
                case SC_SIZE: return 0;
                default: return ::DefWindowProcA(hwnd, msg, wParam, lParam);
            }
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // The system ends the process soon after this returns: the save happens now.
            if (wParam != FALSE) toolkit_.EndSession();
            return 0;
        default: return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace tessarin::win32
