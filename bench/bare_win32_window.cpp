// The yardsticks for the footprint under Wine.
//
//   bare_window.exe            the least a Win32 program with a window and a one-second timer
//                              can be: it does nothing on its ticks.
//   bare_window.exe controls   a window with tessarin.exe's controls (the same STATIC labels in
//                              the same font, the two smooth bars, the button, the status bar,
//                              the bevels painted by the window) whose tick does what the
//                              program's connected tick asks of the system and the window:
//                              InternetGetConnectedState, GetIfEntry of the default route's
//                              interface, the two totals and the two rates set as captions and
//                              the two bars' positions set, each the plain way (a caption's text
//                              only when it changed; the control repaints itself).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <uxtheme.h>
#include <wininet.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Place {
    int id;
    bool rightAnchored;
    int x, y, w;
    const char* text;
};
// tessarin.exe's labels, places and load-time texts.
constexpr Place kPlaces[] = {
    {101, false, 14, 14, 52, "IP : 0.0.0.0"},
    {102, false, 14, 29, 142, "since: 01.01.1900 at 12:00:00"},
    {103, false, 7, 65, 139, "since 01.01.1900 at 12:00:00"},
    {104, true, 126, 79, 35, "0 Bytes"},
    {105, true, 126, 92, 35, "0 Bytes"},
    {106, true, 131, 119, 34, "0 KBps"},
    {107, true, 131, 132, 34, "0 KBps"},
};

struct Label {
    const Place* place = nullptr;
    HWND control = nullptr;
    std::string shown;
};
Label labels[std::size(kPlaces)];
enum { kBytesIn, kBytesOut, kRateIn, kRateOut };
Label* ticked[] = {&labels[3], &labels[4], &labels[5], &labels[6]};

struct Bevel {
    bool raised;
    int x, y, w, h;
};
constexpr Bevel kBevels[] = {
    {true, 0, 0, 169, 57},   {false, 3, 3, 163, 51},  {true, 8, 8, 153, 41},   {true, 0, 60, 169, 57},
    {false, 3, 64, 163, 49}, {true, 6, 78, 157, 32},  {false, 0, 116, 169, 33}, {true, 2, 119, 165, 27},
};

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

bool withControls = false;
HFONT font = nullptr;
HWND gaugeIn = nullptr;
HWND gaugeOut = nullptr;
DWORD ifIndex = 0;
long long lastIn = -1, lastOut = -1, totalIn = 0, totalOut = 0;
int lastPosIn = -1, lastPosOut = -1;

HWND Add(HWND parent, const char* cls, const char* text, DWORD style, int id, int x, int y, int w, int h) {
    HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                                   nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// The label fits its text, as tessarin.exe's do; set only when the text changed.
void Show(HWND parent, Label& label, const std::string& text) {
    if (label.control != nullptr && text == label.shown) return;
    const Place& place = *label.place;
    if (label.control == nullptr) {
        label.control = Add(parent, "STATIC", "", (place.rightAnchored ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX,
                            place.id, place.x, place.y, place.w, 13);
    }
    HDC dc = GetDC(label.control);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(label.control, dc);
    const int width = extent.cx > 0 ? extent.cx : 1;
    const int x = place.rightAnchored ? place.x + place.w - width : place.x;
    SetWindowPos(label.control, nullptr, x, place.y, width, 13, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(label.control, text.c_str());
    label.shown = text;
}

void CreateControls(HWND window) {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    for (std::size_t i = 0; i < std::size(kPlaces); ++i) {
        labels[i].place = &kPlaces[i];
        Show(window, labels[i], kPlaces[i].text);
    }
    Add(window, "STATIC", "in:", SS_LEFT, 110, 8, 79, 15, 17);
    Add(window, "STATIC", "out:", SS_LEFT, 111, 8, 92, 22, 17);
    auto bar = [&](int id, COLORREF colour, int y, int maximum) {
        HWND control = Add(window, PROGRESS_CLASSA, "", PBS_SMOOTH, id, 5, y, 107, 9);
        SetWindowTheme(control, L" ", L" ");
        SendMessageA(control, PBM_SETBARCOLOR, 0, colour);
        SendMessageA(control, PBM_SETRANGE32, 0, maximum);
        return control;
    };
    gaugeIn = bar(120, kBlue, 121, 786432);
    gaugeOut = bar(121, kRed, 135, 131072);
    Add(window, "BUTTON", "Ping", BS_PUSHBUTTON, 130, 3, 151, 163, 15);
    HWND status = Add(window, STATUSCLASSNAMEA, "", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 140, 0,
                      165, 170, 19);
    SendMessageA(status, SB_SIMPLE, TRUE, 0);

    // The default route's interface, found once as the program finds it at a connection.
    ULONG size = 0;
    GetIpForwardTable(nullptr, &size, TRUE);
    std::vector<unsigned char> buffer(size + 1024);
    auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
    size = static_cast<ULONG>(buffer.size());
    if (GetIpForwardTable(table, &size, TRUE) == NO_ERROR) {
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            if (table->table[i].dwForwardDest == 0) ifIndex = table->table[i].dwForwardIfIndex;
        }
    }
}

void SetBar(HWND bar, int& last, long long value) {
    const int position = static_cast<int>(value);
    if (position == last) return;
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    last = position;
}

void Tick(HWND window) {
    DWORD flags = 0;
    InternetGetConnectedState(&flags, 0);
    MIB_IFROW row {};
    row.dwIndex = ifIndex;
    if (GetIfEntry(&row) != NO_ERROR) return;
    if (lastIn >= 0) {
        const long long dIn = static_cast<DWORD>(row.dwInOctets - static_cast<DWORD>(lastIn));
        const long long dOut = static_cast<DWORD>(row.dwOutOctets - static_cast<DWORD>(lastOut));
        totalIn += dIn;
        totalOut += dOut;
        char text[64];
        std::snprintf(text, sizeof text, "%lld Bytes", totalIn);
        Show(window, *ticked[kBytesIn], text);
        std::snprintf(text, sizeof text, "%lld Bytes", totalOut);
        Show(window, *ticked[kBytesOut], text);
        SetBar(gaugeIn, lastPosIn, dIn * 8);
        SetBar(gaugeOut, lastPosOut, dOut * 8);
        std::snprintf(text, sizeof text, "%lld KBps", dIn >> 7);
        Show(window, *ticked[kRateIn], text);
        std::snprintf(text, sizeof text, "%lld KBps", dOut >> 7);
        Show(window, *ticked[kRateOut], text);
    }
    lastIn = row.dwInOctets;
    lastOut = row.dwOutOctets;
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (withControls) {
        for (const Bevel& bevel : kBevels) {
            RECT frame {bevel.x, bevel.y, bevel.x + bevel.w, bevel.y + bevel.h};
            DrawEdge(dc, &frame, bevel.raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
        }
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            if (withControls) Tick(window);
            return 0;
        case WM_PAINT: Paint(window); return 0;
        case WM_CTLCOLORSTATIC: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, id == 104 || id == 106 ? kBlue : id == 105 || id == 107 ? kRed : GetSysColor(COLOR_BTNTEXT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcA(window, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    withControls = commandLine != nullptr && std::strstr(commandLine, "controls") != nullptr;
    INITCOMMONCONTROLSEX common {sizeof common, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&common);
    WNDCLASSA cls {};
    cls.lpfnWndProc = Procedure;
    cls.hInstance = instance;
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = "BareWindow";
    RegisterClassA(&cls);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "BareWindow", "Bare window",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS, 0, 0, 176, 203, nullptr,
                                  nullptr, instance, nullptr);
    if (withControls) CreateControls(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(window, 1, 1000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
