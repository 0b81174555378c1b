// The native main window under Wine: the controls where the Windows tables put them, a caption
// that repaints only what its text changed, and a close that throws.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ipv4_address.h"
#include "platform/main_window_layout.h"
#include "platform/win32/control_ids.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_toolkit.h"
#include "monitor/window_texts.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

class RecordingHandlers : public MainWindowHandlers {
public:
    void FormCreate(MainView& v) override { view = &v; }
    void FormShow() override {}
    void FormClose() override {
        ++closes;
        if (refuseClose) throw std::runtime_error("refused");
    }
    void OnTimer() override { ++ticks; }
    void OnPingButton() override { ++pings; }
    void OnHistoryMenu() override { ++histories; }
    void SessionEnding(SessionEndCause) override { ++sessionEnds; }
    MainView* view = nullptr;
    bool refuseClose = false;
    int closes = 0, ticks = 0, pings = 0, sessionEnds = 0, histories = 0;
};

RECT ChildPlace(HWND main, int id) {
    RECT r {};
    HWND child = GetDlgItem(main, id);
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void ExpectPlace(HWND main, int id, int x, int y, int w, int h) {
    const RECT r = ChildPlace(main, id);
    EXPECT_EQ(r.left, x) << id;
    EXPECT_EQ(r.top, y) << id;
    EXPECT_EQ(r.right - r.left, w) << id;
    EXPECT_EQ(r.bottom - r.top, h) << id;
}

TEST(MainWindow, TheControlsSitWhereTheWindowsTablesPutThem) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    ASSERT_NE(handlers.view, nullptr);
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    RECT client {};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 170);
    EXPECT_EQ(client.bottom, 184);
    const LONG_PTR ex = GetWindowLongPtrA(main, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindow(main, GW_OWNER), reinterpret_cast<HWND>(toolkit.ApplicationHandle()));
    char caption[64];
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Internetsecurity and Tessarin V2.0");

    ExpectPlace(main, kIdGaugeIn, 5, 121, 107, 9);
    ExpectPlace(main, kIdGaugeOut, 5, 135, 107, 9);
    ExpectPlace(main, kIdPingButton, 3, 151, 163, 15);
    ExpectPlace(main, kIdStatusBar, 0, 165, 170, 19);
    EXPECT_EQ(ChildPlace(main, kIdInternetAddress).left, 14);
    EXPECT_EQ(ChildPlace(main, kIdBytesIn).right, 161);
    EXPECT_EQ(ChildPlace(main, kIdRateOut).right, 165);

    // Right-justified labels grow to the left; the others keep their left edge.
    handlers.view->SetCaption(Caption::BytesIn, "123.456.789 Bytes");
    EXPECT_EQ(ChildPlace(main, kIdBytesIn).right, 161);
    EXPECT_LT(ChildPlace(main, kIdBytesIn).left, 126);
    handlers.view->SetCaption(Caption::InternetAddress, "IP :  10.77.0.2");
    EXPECT_EQ(ChildPlace(main, kIdInternetAddress).left, 14);
    char text[64];
    GetDlgItemTextA(main, kIdInternetAddress, text, sizeof text);
    EXPECT_STREQ(text, "IP :  10.77.0.2");

    // Gauges: progress within 0 .. maximum; a maximum of 0 is an empty bar.
    HWND in = GetDlgItem(main, kIdGaugeIn);
    handlers.view->SetGaugeMaxValue(Gauge::In, 64000);
    handlers.view->SetGaugeProgress(Gauge::In, 70000);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 64000);
    handlers.view->SetGaugeProgress(Gauge::In, -5);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 0);
    handlers.view->SetGaugeMaxValue(Gauge::In, 0);
    handlers.view->SetGaugeProgress(Gauge::In, 10);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 0);
    handlers.view->SetGaugeMaxValue(Gauge::In, 0xFFFFFFFFu);
    handlers.view->SetGaugeProgress(Gauge::In, 0xFFFFFFFFll);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), SendMessageA(in, PBM_GETRANGE, FALSE, 0));

    // At the top-right corner of the work area.
    handlers.view->MoveTo(handlers.view->PrimaryScreenWidth() - handlers.view->OuterWidth(), 0);
    RECT outer {}, area {};
    GetWindowRect(main, &outer);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(outer.right, area.right);
    EXPECT_EQ(outer.top, area.top);

    // The button and the timer reach their handlers.
    SendMessageA(GetDlgItem(main, kIdPingButton), BM_CLICK, 0, 0);
    EXPECT_EQ(handlers.pings, 1);
    handlers.view->SetTimerInterval(50);
    handlers.view->SetTimerEnabled(true);
    for (int i = 0; i < 100 && handlers.ticks < 2; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_GE(handlers.ticks, 2);
    handlers.view->SetTimerInterval(0);
    const int ticks = handlers.ticks;
    for (int i = 0; i < 20; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(handlers.ticks, ticks) << "an interval of 0 never fires";

    // The status bar is one simple panel.
    handlers.view->SetStatusText("0: ping 10.77.0.1 in 1ms");
    char status[64] = {};
    SendMessageA(GetDlgItem(main, kIdStatusBar), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_STREQ(status, "0: ping 10.77.0.1 in 1ms");
    toolkit.DestroyMainWindow();
}

TEST(MainWindow, OnlyMovingAndClosingAreOfferedAndAMinimiseOrMaximiseIsRefused) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    const LONG_PTR style = GetWindowLongPtrA(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);  // the close box
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    HMENU menu = GetSystemMenu(main, FALSE);
    ASSERT_NE(menu, nullptr);
    for (UINT command : {SC_MINIMIZE, SC_MAXIMIZE, SC_SIZE, SC_RESTORE}) {
        EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << std::hex << command;
    }
    EXPECT_NE(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
    // Asked for all the same, as a key or another program may.
    RECT before {}, after {};
    GetWindowRect(main, &before);
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    SendMessageA(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    toolkit.ProcessMessages();
    GetWindowRect(main, &after);
    EXPECT_FALSE(IsIconic(main));
    EXPECT_FALSE(IsZoomed(main));
    EXPECT_TRUE(EqualRect(&before, &after));
    toolkit.DestroyMainWindow();
}

TEST(MainWindow, TheMenuHoldsTheHistoryItemAndTheStatusBarHasTheCoresHoverText) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    HMENU menu = static_cast<HMENU>(toolkit.Window()->MenuHandle());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    char item[32] = {};
    GetMenuStringA(menu, kIdHistoryItem, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "History...");
    // The item's command, as the menu posts it once it has gone.
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(kIdHistoryItem, 0), 0);
    toolkit.ProcessMessages();
    EXPECT_EQ(handlers.histories, 1);

    HWND tip = static_cast<HWND>(toolkit.Window()->HintControl());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    handlers.view->SetStatusHint("Last hour: no pings; no outage. No upload yet");
    char text[128] = {};
    TOOLINFOA tool {};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = main;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(main, kIdStatusBar));
    tool.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, "Last hour: no pings; no outage. No upload yet");
    // The status line keeps its own text.
    char status[64] = {};
    SendMessageA(GetDlgItem(main, kIdStatusBar), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_STREQ(status, "");
    toolkit.DestroyMainWindow();
}

// What the window has left to repaint of itself (its children apart), or an empty rectangle.
RECT PendingRepaint(HWND window) {
    RECT r {};
    if (!GetUpdateRect(window, &r, FALSE)) SetRectEmpty(&r);
    return r;
}

bool NothingToRepaint(HWND window) {
    return GetUpdateRect(window, nullptr, FALSE) == FALSE;
}

TEST(MainWindow, ACaptionRepaintsOnlyWhatItsTextChanged) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    toolkit.Window()->ShowPlaced();
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    HWND bytesIn = GetDlgItem(main, kIdBytesIn);
    UpdateWindow(main);
    ASSERT_TRUE(NothingToRepaint(main));

    // The same text again: nothing to repaint anywhere.
    handlers.view->SetCaption(Caption::BytesIn, "0 Bytes");
    EXPECT_TRUE(NothingToRepaint(main));
    EXPECT_TRUE(NothingToRepaint(bytesIn));

    // A longer text covers what the old one did: the window itself has nothing to repaint.
    handlers.view->SetCaption(Caption::BytesIn, "123.456.789 Bytes");
    EXPECT_TRUE(NothingToRepaint(main));
    UpdateWindow(main);
    const RECT wide = ChildPlace(main, kIdBytesIn);

    // A shorter one: the window repaints the strip the old text covered, and only that.
    handlers.view->SetCaption(Caption::BytesIn, "7 Bytes");
    const RECT narrow = ChildPlace(main, kIdBytesIn);
    ASSERT_LT(wide.left, narrow.left);
    const RECT strip {wide.left, wide.top, narrow.left, wide.bottom};
    const RECT pending = PendingRepaint(main);
    EXPECT_TRUE(EqualRect(&pending, &strip)) << pending.left << "," << pending.top << " " << pending.right << ","
                                             << pending.bottom;
    UpdateWindow(main);
    HDC dc = GetDC(main);
    EXPECT_EQ(GetPixel(dc, strip.left + 1, strip.top + 6), GetSysColor(COLOR_BTNFACE)) << "the old text is gone";
    ReleaseDC(main, dc);
    char text[64];
    GetDlgItemTextA(main, kIdBytesIn, text, sizeof text);
    EXPECT_STREQ(text, "7 Bytes");
    toolkit.DestroyMainWindow();
}

TEST(MainWindow, ACloseThatThrowsKeepsTheWindowAndTheSessionEndSavesOnce) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    handlers.refuseClose = true;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    // The error box the refusal shows is answered from here, as a user would.
    std::thread answer([] {
        for (int i = 0; i < 100; ++i) {
            HWND box = FindWindowA("#32770", "win32_layer_tests");
            if (box != nullptr) {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(50);
        }
    });
    SendMessageA(main, WM_CLOSE, 0, 0);
    answer.join();
    EXPECT_EQ(handlers.closes, 1);
    EXPECT_FALSE(toolkit.Window()->Closed());
    EXPECT_TRUE(IsWindowVisible(main));

    EXPECT_TRUE(SendMessageA(main, WM_QUERYENDSESSION, 0, 0));
    SendMessageA(main, WM_ENDSESSION, TRUE, 0);
    SendMessageA(reinterpret_cast<HWND>(toolkit.ApplicationHandle()), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(handlers.sessionEnds, 1);
    EXPECT_TRUE(toolkit.Window()->Closed());
    SendMessageA(GetDlgItem(main, kIdPingButton), BM_CLICK, 0, 0);
    EXPECT_EQ(handlers.pings, 0) << "no handler runs after the session's end";
    toolkit.Run();  // returns at once: the loop was ended
    toolkit.DestroyMainWindow();
}

// What a control draws: its text's extent in the font the control really holds.
int DrawnWidth(HWND control, const std::string& text) {
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE extent {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent.cx;
}

int Scale(int value, int dpi) {
    return MulDiv(value, dpi, 96);
}

int FontPixels(HWND control) {
    LOGFONTA font {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

// The caption drawn in full inside its box at the window's resolution: the label within the
// room its frame leaves, its text no wider than the label, in no font below 8 pixels at 96 dpi.
void ExpectFitsItsBox(HWND main, int id, Caption caption, int dpi, const std::string& what) {
    HWND control = GetDlgItem(main, id);
    const RECT r = ChildPlace(main, id);
    const ControlPlace box = CaptionBoxOf(caption);
    EXPECT_GE(r.left, Scale(box.x, dpi)) << what;
    EXPECT_LE(r.right, Scale(box.x + box.width, dpi)) << what;
    char text[128] = {};
    GetWindowTextA(control, text, sizeof text);
    EXPECT_EQ(std::string(text), what);
    EXPECT_LE(DrawnWidth(control, text), r.right - r.left) << what << " at " << dpi << " dpi";
    EXPECT_GE(FontPixels(control), Scale(8, dpi)) << what;
}

// The widest "since" caption a locale gives through the system's own forms: every hour of the
// day (12-hour forms are widest at 10, 11 and 12), two-digit days and months.
std::string WidestSinceCaption(HWND measure, const std::function<std::string(const SYSTEMTIME&, bool)>& form) {
    std::string widest;
    int widestWidth = -1;
    for (const WORD day : {24, 28, 30}) {
        for (WORD hour = 0; hour < 24; ++hour) {
            SYSTEMTIME at {};
            at.wYear = 2026;
            at.wMonth = day == 24 ? 12 : day == 28 ? 11 : 10;
            at.wDay = day;
            at.wHour = hour;
            at.wMinute = 48;
            at.wSecond = 58;
            const std::string caption = SinceCaption(form(at, true), form(at, false));
            if (const int width = DrawnWidth(measure, caption); width > widestWidth) {
                widestWidth = width;
                widest = caption;
            }
        }
    }
    return widest;
}

// Each locale's widest "since" caption. "C" is what the process itself runs in (the harness
// starts Wine with LANG=C.UTF-8), through the toolkit; the others through the locale's own
// Windows forms, as the toolkit calls them for a user in that locale.
std::vector<std::pair<std::string, std::string>> WidestSinceCaptions(Win32Toolkit& toolkit, HWND measure) {
    std::vector<std::pair<std::string, std::string>> captions;
    captions.emplace_back("C", WidestSinceCaption(measure, [&](const SYSTEMTIME& at, bool date) {
        return date ? toolkit.DateToStr(DateValue{at.wYear, at.wMonth, at.wDay})
                    : toolkit.TimeToStr(TimeValue{at.wHour, at.wMinute, at.wSecond, 0});
    }));
    for (const wchar_t* name : {L"en-US", L"en-GB", L"de-DE", L"fr-FR", L"es-ES", L"it-IT", L"nl-NL", L"pl-PL"}) {
        const LCID locale = LocaleNameToLCID(name, 0);
        EXPECT_NE(locale, 0u);
        captions.emplace_back(std::string(name, name + wcslen(name)),
                              WidestSinceCaption(measure, [&](const SYSTEMTIME& at, bool date) {
                                  char text[64] = {};
                                  if (date) {
                                      GetDateFormatA(locale, DATE_SHORTDATE, &at, nullptr, text, sizeof text);
                                  } else {
                                      GetTimeFormatA(locale, 0, &at, nullptr, text, sizeof text);
                                  }
                                  return std::string(text);
                              }));
    }
    return captions;
}

// Every caption at its longest, and the status line's texts, fit at the window's resolution.
void ExpectEveryCaptionFits(Win32Toolkit& toolkit, HWND main, MainView& view, int dpi) {
    for (const auto& [locale, since] : WidestSinceCaptions(toolkit, GetDlgItem(main, kIdInternetSince))) {
        view.SetCaption(Caption::InternetSince, since);
        ExpectFitsItsBox(main, kIdInternetSince, Caption::InternetSince, dpi, since);
        view.SetCaption(Caption::TrafficSince, since);
        ExpectFitsItsBox(main, kIdTrafficSince, Caption::TrafficSince, dpi, since);
    }
    // The values no locale changes, at their longest: a dotted address of fifteen characters,
    // a total of 16 digits (a 100 Mbit/s line, full for 25 years), the rate of a 1 Gbit/s line.
    const struct {
        Caption caption;
        int id;
        std::string text;
    } rows[] = {
        {Caption::InternetAddress, kIdInternetAddress, InternetAddressCaption(StrToAddr("255.255.255.255"))},
        {Caption::BytesIn, kIdBytesIn, BytesCaption(9999999999999999)},
        {Caption::BytesOut, kIdBytesOut, BytesCaption(9999999999999999)},
        {Caption::RateIn, kIdRateIn, RateCaption(125000000)},
        {Caption::RateOut, kIdRateOut, RateCaption(125000000)},
    };
    for (const auto& row : rows) {
        view.SetCaption(row.caption, row.text);
        ExpectFitsItsBox(main, row.id, row.caption, dpi, row.text);
    }
    // The status line, inside the bar's borders and the inset its text is drawn at.
    HWND bar = GetDlgItem(main, kIdStatusBar);
    RECT client {};
    GetClientRect(bar, &client);
    int borders[3] = {};
    SendMessageA(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    for (const std::string& status :
         {std::string(kStatusReestablished), std::string(kStatusConnectionFound), std::string(kStatusUnknownError),
          std::string(kStatusInvalidParameter), PingingStatus(StrToAddr("255.255.255.255")),
          ReplyStatus(3, StrToAddr("255.255.255.255"), 499)}) {
        view.SetStatusText(status);
        EXPECT_LE(DrawnWidth(bar, status), client.right - 2 * (borders[0] + Scale(3, dpi))) << status;
        EXPECT_GE(FontPixels(bar), Scale(8, dpi)) << status;
    }
}

TEST(MainWindow, EveryCaptionFitsItsBoxInEveryLocaleWithItsLongestValue) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    ExpectEveryCaptionFits(toolkit, main, *handlers.view, toolkit.Window()->Dpi());
    // A short value keeps the window's own font.
    handlers.view->SetCaption(Caption::BytesIn, "0 Bytes");
    EXPECT_EQ(SendMessageA(GetDlgItem(main, kIdBytesIn), WM_GETFONT, 0, 0),
              SendMessageA(GetDlgItem(main, kIdPingButton), WM_GETFONT, 0, 0));
    toolkit.DestroyMainWindow();
}

// Every control where the tables put it, scaled to `dpi` (within a pixel); a label by its
// fixed edge, its top and its height, since its width follows its text.
void ExpectTheLayoutAt(HWND main, int dpi) {
    RECT client {};
    GetClientRect(main, &client);
    EXPECT_NEAR(client.right, Scale(kMainClientWidth, dpi), 1) << dpi;
    EXPECT_NEAR(client.bottom, Scale(kMainClientHeight, dpi), 1) << dpi;
    const struct {
        int id;
        ControlPlace place;
    } fixed[] = {{kIdInLabel, kInRowCaptionPlace},   {kIdOutLabel, kOutRowCaptionPlace},
                 {kIdGaugeIn, kGaugeInPlace},        {kIdGaugeOut, kGaugeOutPlace},
                 {kIdPingButton, kPingButtonPlace}, {kIdStatusBar, kStatusBarPlace}};
    for (const auto& row : fixed) {
        const RECT r = ChildPlace(main, row.id);
        EXPECT_NEAR(r.left, Scale(row.place.x, dpi), 1) << row.id << " at " << dpi;
        EXPECT_NEAR(r.top, Scale(row.place.y, dpi), 1) << row.id << " at " << dpi;
        EXPECT_NEAR(r.right, Scale(row.place.x + row.place.width, dpi), 1) << row.id << " at " << dpi;
        EXPECT_NEAR(r.bottom, Scale(row.place.y + row.place.height, dpi), 1) << row.id << " at " << dpi;
    }
    const struct {
        Caption caption;
        int id;
    } labels[] = {{Caption::InternetAddress, kIdInternetAddress}, {Caption::InternetSince, kIdInternetSince},
                  {Caption::TrafficSince, kIdTrafficSince},       {Caption::BytesIn, kIdBytesIn},
                  {Caption::BytesOut, kIdBytesOut},               {Caption::RateIn, kIdRateIn},
                  {Caption::RateOut, kIdRateOut}};
    for (const auto& row : labels) {
        const LabelPlace& place = LabelPlaceOf(row.caption);
        const RECT r = ChildPlace(main, row.id);
        EXPECT_NEAR(place.rightJustified ? r.right : r.left,
                    Scale(place.rightJustified ? place.x + place.width : place.x, dpi), 1)
            << row.id << " at " << dpi;
        EXPECT_NEAR(r.top, Scale(place.y, dpi), 1) << row.id << " at " << dpi;
        EXPECT_NEAR(r.bottom, Scale(place.y + kLabelHeight, dpi), 1) << row.id << " at " << dpi;
    }
    EXPECT_NEAR(FontPixels(GetDlgItem(main, kIdPingButton)), MulDiv(8, dpi, 72), 0) << dpi;
}

TEST(MainWindow, AtEveryResolutionTheLayoutIsTheSameScaledAndTheCaptionsStillFit) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    // Built at the screen's resolution (the prefix's LogPixels).
    HDC screen = GetDC(nullptr);
    const int start = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(toolkit.Window()->Dpi(), start);
    ExpectTheLayoutAt(main, start);
    // Moved to monitors of 100 %, 150 % and 200 %: the system sends the new resolution and the
    // outer rectangle it suggests, which keeps the client area scaled.
    for (const int dpi : {144, 192, 96}) {
        RECT outer {0, 0, Scale(kMainClientWidth, dpi), Scale(kMainClientHeight, dpi)};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrA(main, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrA(main, GWL_EXSTYLE)));
        OffsetRect(&outer, 40 - outer.left, 30 - outer.top);
        SendMessageA(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&outer));
        EXPECT_EQ(toolkit.Window()->Dpi(), dpi);
        RECT placed {};
        GetWindowRect(main, &placed);
        EXPECT_TRUE(EqualRect(&placed, &outer)) << "the suggested place, at " << dpi;
        ExpectTheLayoutAt(main, dpi);
        ExpectEveryCaptionFits(toolkit, main, *handlers.view, dpi);
    }
    toolkit.DestroyMainWindow();
}

}  // namespace
}  // namespace tessarin::win32
