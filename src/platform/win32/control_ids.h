#pragma once
// The main window's class, caption and control identifiers, shared by the window and the
// tools that read it back (the tests' reader program).
namespace tessarin::win32 {

inline constexpr const char* kMainWindowClass = "TessarinMainWindow";
inline constexpr const char* kApplicationWindowClass = "TessarinApplication";

enum ControlId : int {
    kIdInternetAddress = 101,
    kIdInternetSince = 102,
    kIdTrafficSince = 103,
    kIdBytesIn = 104,
    kIdBytesOut = 105,
    kIdRateIn = 106,
    kIdRateOut = 107,
    kIdInLabel = 110,
    kIdOutLabel = 111,
    kIdGaugeIn = 120,
    kIdGaugeOut = 121,
    kIdPingButton = 130,
    kIdStatusBar = 140,
    kIdHistoryItem = 150,  // the window's menu
};

inline constexpr unsigned kSupervisorTimerId = 1;

}  // namespace tessarin::win32
