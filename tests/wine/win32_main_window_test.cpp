// The native main window under Wine: the controls where the Windows tables put them, a caption
// that repaints only what its text changed, and a close that throws.
#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace tessarin::win32
