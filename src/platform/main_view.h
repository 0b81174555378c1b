#pragma once
// The main window as the core sees it: its controls by name, its timer, its place on the
// screen, and the events it hands back. The toolkit builds the window with every control at
// its place and with the texts at load the core hands over; the core only changes what changes
// at run time.
#include <cstdint>
#include <map>
#include <string>

namespace tessarin {

// The labels whose text changes at run time, by what they show.
enum class Caption {
    InternetAddress,  // the Internet address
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

// The window's three framed blocks, by what they hold.
enum class WindowBlock { InternetAddress, Traffic, Rates };

// The window's fixed texts, in the core's bytes: the core hands them over with the window
// (the toolkits hold no text of their own), and the toolkit keeps a copy while the window
// lives.
struct MainWindowTexts {
    std::string caption;
    std::map<Caption, std::string> atLoad;  // each label's text before the core sets one
    std::string inRowCaption;               // the static captions of the two byte rows
    std::string outRowCaption;
    std::string pingButton;
    // The one item of the menu a right click anywhere on the window opens.
    std::string historyMenuItem;
    // What a screen reader calls the blocks and the bars, which show no text of their own.
    std::map<WindowBlock, std::string> blockNames;
    std::map<Gauge, std::string> gaugeNames;
    // Asked under the error of a close whose save failed, with the two answers; keeping the
    // window open is the default.
    std::string closeAnywayQuestion;
    std::string closeAnywayButton;
    std::string keepOpenButton;
};

class MainView {
public:
    virtual ~MainView() = default;

    virtual void SetCaption(Caption label, const std::string& text) = 0;
    virtual void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) = 0;
    // The gauge keeps its progress within 0 .. its maximum.
    virtual void SetGaugeProgress(Gauge gauge, std::int64_t progress) = 0;
    // The status bar's one simple panel.
    virtual void SetStatusText(const std::string& text) = 0;
    // What the status bar says when the pointer rests on it (its tool tip); one line.
    virtual void SetStatusHint(const std::string& text) = 0;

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

// Why the session's end came: the desktop session ended (or the display went away), or the
// process was asked to terminate (a signal).
enum class SessionEndCause { SessionEnd, Signal };

// The main window's events. The toolkit calls them on the one thread; what one throws is
// shown in the toolkit's error box and ends that handler only.
class MainWindowHandlers {
public:
    virtual ~MainWindowHandlers() = default;

    // The window's controls exist; `view` lives until DestroyMainWindow.
    virtual void FormCreate(MainView& view) = 0;
    virtual void FormShow() = 0;
    // The close sequence. When it throws, the toolkit shows the error with the close-anyway
    // question of the window's texts: the default keeps the window open (the next close runs
    // the sequence again); closing anyway ends the program without the save.
    virtual void FormClose() = 0;
    virtual void OnTimer() = 0;
    virtual void OnPingButton() = 0;
    // The History item of the window's menu.
    virtual void OnHistoryMenu() = 0;
    // The desktop session ends or the process was asked to terminate: keep what would be
    // lost. The program ends right after, whatever this does.
    virtual void SessionEnding(SessionEndCause cause) = 0;
};

}  // namespace tessarin
