// Reads Tessarin's window back from a second Wine process, as a user's tools would: the texts
// of its controls, the status bar, the gauges' positions; clicks the Ping button, closes the
// window, answers a message box. One command per run; prints plain lines, bytes as they are.
//
//   window_reader wait MS            until the main window exists (exit 1 on time-out)
//   window_reader read               every control: "NAME<TAB>text", gauges "NAME<TAB>pos<TAB>max"
//   window_reader click-ping | close | end-session
//   window_reader box TITLE MS       waits for a message box of that title, prints its text,
//                                    presses its button
//   window_reader geometry           "client W H", "window L T R B", "workarea L T R B", styles
//   window_reader minimize           minimises the window from outside, as another program may
//   window_reader state              "iconic N", "visible N", "foreground N" (1: the foreground
//                                    window is the main window)
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/control_ids.h"

using namespace tessarin::win32;

namespace {

HWND MainWindow() {
    return FindWindowA(kMainWindowClass, nullptr);
}

std::string TextOf(HWND window) {
    char text[1024] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The status bar's text lives in the other process: fetched through memory there.
std::string StatusText(HWND bar) {
    DWORD process = 0;
    GetWindowThreadProcessId(bar, &process);
    HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (other == nullptr) return "<no access>";
    const SIZE_T size = 1024;
    void* remote = VirtualAllocEx(other, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    std::string out;
    if (remote != nullptr) {
        SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(remote));
        char text[1024] = {};
        SIZE_T read = 0;
        ReadProcessMemory(other, remote, text, size - 1, &read);
        out = text;
        VirtualFreeEx(other, remote, 0, MEM_RELEASE);
    }
    CloseHandle(other);
    return out;
}

int Wait(int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        HWND window = MainWindow();
        if (window != nullptr && IsWindowVisible(window)) {
            std::puts("ready");
            return 0;
        }
        Sleep(100);
    }
    return 1;
}

int Read() {
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    struct Named {
        const char* name;
        int id;
    };
    const Named labels[] = {{"internetAddress", kIdInternetAddress}, {"internetSince", kIdInternetSince},
                            {"trafficSince", kIdTrafficSince},       {"bytesIn", kIdBytesIn},
                            {"bytesOut", kIdBytesOut},               {"rateIn", kIdRateIn},
                            {"rateOut", kIdRateOut},                 {"inLabel", kIdInLabel},
                            {"outLabel", kIdOutLabel},               {"pingButton", kIdPingButton}};
    std::printf("caption\t%s\n", TextOf(main).c_str());
    for (const Named& label : labels) {
        std::printf("%s\t%s\n", label.name, TextOf(GetDlgItem(main, label.id)).c_str());
    }
    std::printf("status\t%s\n", StatusText(GetDlgItem(main, kIdStatusBar)).c_str());
    for (const Named& gauge : {Named{"gaugeIn", kIdGaugeIn}, Named{"gaugeOut", kIdGaugeOut}}) {
        HWND bar = GetDlgItem(main, gauge.id);
        std::printf("%s\t%ld\t%ld\n", gauge.name, static_cast<long>(SendMessageA(bar, PBM_GETPOS, 0, 0)),
                    static_cast<long>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)));
    }
    return 0;
}

int Geometry() {
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    RECT client {}, outer {}, area {};
    GetClientRect(main, &client);
    GetWindowRect(main, &outer);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
    std::printf("workarea %ld %ld %ld %ld\n", area.left, area.top, area.right, area.bottom);
    std::printf("exstyle %lx\n", static_cast<unsigned long>(GetWindowLongPtrA(main, GWL_EXSTYLE)));
    HWND owner = GetWindow(main, GW_OWNER);
    std::printf("owner %s visible %d\n", owner != nullptr ? "yes" : "no", owner != nullptr && IsWindowVisible(owner));
    return 0;
}

int Box(const char* title, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        HWND box = FindWindowA("#32770", title);
        if (box != nullptr) {
            std::printf("box\t%s\n", TextOf(GetDlgItem(box, 0xFFFF)).c_str());
            std::fflush(stdout);
            HWND ok = GetDlgItem(box, IDOK);
            if (ok == nullptr) ok = GetDlgItem(box, IDCANCEL);
            SendMessageA(ok, BM_CLICK, 0, 0);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    const int ms = argc > 2 ? std::atoi(argv[argc - 1]) : 10000;
    if (command == "wait") return Wait(ms);
    if (command == "read") return Read();
    if (command == "geometry") return Geometry();
    if (command == "box" && argc > 2) return Box(argv[2], argc > 3 ? std::atoi(argv[3]) : 10000);
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    if (command == "click-ping") {
        SendMessageA(GetDlgItem(main, kIdPingButton), BM_CLICK, 0, 0);
        return 0;
    }
    if (command == "close") return PostMessageA(main, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == "minimize") return ShowWindowAsync(main, SW_MINIMIZE) ? 0 : 1;
    if (command == "state") {
        std::printf("iconic %d\nvisible %d\nforeground %d\n", IsIconic(main) ? 1 : 0, IsWindowVisible(main) ? 1 : 0,
                    GetForegroundWindow() == main ? 1 : 0);
        return 0;
    }
    return 2;
}
