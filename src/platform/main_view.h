#pragma once
// The main window as the core sees it: its controls by name, its timer, its place on the
// screen, and the events it hands back. The toolkit builds the window with every control at
// its place and with its text at load; the core only changes what changes at run time.
#include <cstdint>
#include <string>

namespace tessarin {

inline constexpr const char* kMainWindowCaption = "Internetsecurity and Tessarin V2.0";
// Asked under the error of a close whose save failed, so a file that can never be written
// cannot keep the window from closing. Keeping the window open is the default answer.
inline constexpr const char* kCloseAnywayQuestion =
    "Close anyway? The totals and error counts since the last save are then lost.";
inline constexpr const char* kCloseAnywayButton = "Close anyway";
inline constexpr const char* kKeepOpenButton = "Keep open";

// The labels whose text changes at run time, by what they show.
enum class Caption {
    InternetAddress,  // "IP :  " and the address
    InternetSince,    // since when the address is known
    TrafficSince,     // since when bytes are counted
    BytesIn,          // the incoming total (blue)
    BytesOut,         // the outgoing total (red)
    RateIn,           // the incoming rate in KBps (blue)
    RateOut,          // the outgoing rate in KBps (red)
};
inline constexpr Caption kAllCaptions[] = {Caption::InternetAddress, Caption::InternetSince,
                                           Caption::TrafficSince,    Caption::BytesIn,
                                           Caption::BytesOut,        Caption::RateIn,
                                           Caption::RateOut};

// The two rate bars: incoming (blue) and outgoing (red).
enum class Gauge { In, Out };

class MainView {
public:
    virtual ~MainView() = default;

    virtual void SetCaption(Caption label, const std::string& text) = 0;
    virtual void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) = 0;
    // The gauge keeps its progress within 0 .. its maximum.
    virtual void SetGaugeProgress(Gauge gauge, std::int64_t progress) = 0;
    // The status bar's one simple panel.
    virtual void SetStatusText(const std::string& text) = 0;

    // The supervisor timer. An interval of 0 never fires, enabled or not.
    virtual void SetTimerInterval(std::uint32_t milliseconds) = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual bool TimerEnabled() const = 0;

    // Outer sizes, frame included, in screen pixels.
    virtual int PrimaryScreenWidth() const = 0;
    virtual int OuterWidth() const = 0;
    virtual void MoveTo(int left, int top) = 0;

    // Hides the window that carries the program's taskbar button.
    virtual void HideOwnerWindow() = 0;
};

// The main window's events. The toolkit calls them on the one thread; what one throws is
// shown in the toolkit's error box and ends that handler only.
class MainWindowHandlers {
public:
    virtual ~MainWindowHandlers() = default;

    // The window's controls exist; `view` lives until DestroyMainWindow.
    virtual void FormCreate(MainView& view) = 0;
    virtual void FormShow() = 0;
    // The close sequence. When it throws, the toolkit shows the error with kCloseAnywayQuestion:
    // the default keeps the window open (the next close runs the sequence again); closing anyway
    // ends the program without the save.
    virtual void FormClose() = 0;
    virtual void OnTimer() = 0;
    virtual void OnPingButton() = 0;
    // The desktop session ends or the process was asked to terminate: keep what would be
    // lost. The program ends right after, whatever this does.
    virtual void SessionEnding() = 0;
};

}  // namespace tessarin

namespace tessarin {

// What a label shows when the window has just been built, before the core sets anything.
inline const char* LoadTimeText(Caption label) {
    switch (label) {
        case Caption::InternetAddress: return "IP : 0.0.0.0";
        case Caption::InternetSince: return "since: 01.01.1900 at 12:00:00";
        case Caption::TrafficSince: return "since 01.01.1900 at 12:00:00";
        case Caption::BytesIn:
        case Caption::BytesOut: return "0 Bytes";
        case Caption::RateIn:
        case Caption::RateOut: return "0 KBps";
        default: return "";
    }
}

}  // namespace tessarin
