#pragma once
// The main window on Win32: an always-on-top tool window with only a close box, owned by the
// hidden application window so that no taskbar button shows, laid out as main_window_layout.h
// says, with the texts the core handed over. Its controls are native: STATIC labels, two
// smooth progress bars, a push button and a simple status bar, in MS Sans Serif 8 pt; the
// bevels are drawn on the window itself. A right click opens the window's menu; the status
// bar's hover text is a tool tip.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/main_view.h"

namespace tessarin::win32 {

class Win32Toolkit;

class Win32MainWindow : public MainView {
public:
    // The texts are read here only; `handlers` must outlive the window.
    Win32MainWindow(Win32Toolkit& toolkit, MainWindowHandlers& handlers, const MainWindowTexts& texts,
                    void* owner);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    static void RegisterWindowClass();

    void SetCaption(Caption label, const std::string& text) override;
    void SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) override;
    void SetGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusHint(const std::string& text) override;
    void SetTimerInterval(std::uint32_t milliseconds) override;
    void SetTimerEnabled(bool enabled) override;
    bool TimerEnabled() const override { return timerEnabled_; }
    int PrimaryScreenWidth() const override;
    int OuterWidth() const override;
    void MoveTo(int left, int top) override;
    void HideOwnerWindow() override;

    void ShowPlaced();
    void Hide();
    bool Closed() const { return closed_; }
    // The close went through or the session ended: no handler runs any more.
    void MarkClosed();
    void* NativeHandle() const { return window_; }
    // The tool tip control and the menu, for the tests that read them back.
    void* HintControl() const { return tooltip_; }
    void* MenuHandle() const { return menu_; }
    // The dots per inch the window is laid out for.
    int Dpi() const { return dpi_; }

private:
    struct Label {
        void* control = nullptr;
        bool rightAnchored = false;
        int left = 0;
        int right = 0;
        int top = 0;
        Caption caption = Caption::InternetAddress;
        std::string text;    // what the control shows, once `shown`
        bool shown = false;
    };
    struct Bar {
        void* control = nullptr;
        std::uint32_t maximum = 100;
        int shift = 0;  // maxima beyond the control's int range are scaled down by 2^shift
    };

    static std::intptr_t __stdcall Procedure(void* window, unsigned msg, std::uintptr_t wParam,
                                             std::intptr_t lParam);
    std::intptr_t Handle(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    void CreateControls(const MainWindowTexts& texts);
    void* AddControl(const char* windowClass, const char* text, unsigned long style, int id, int x, int y,
                     int w, int h);
    // Sets the label's text and fits it to the text; repaints the label and the part of the
    // window its old text covered, and nothing at all when the text is the one shown.
    void FitLabel(Label& label, const std::string& text);
    void Paint();
    // The window's positions, sizes and font at `dpi` dots per inch: the tables are at 96.
    void ApplyDpi(int dpi);
    int Scaled(int value) const;
    // The window font and its narrower forms at the window's resolution, made once for it.
    void MakeFonts();
    static void DeleteFonts(void* font, const std::vector<void*>& narrower);
    // The font `text` fits `room` pixels in: the window font, else the first narrower form it
    // fits in (the narrowest when none), with the width it draws in that font.
    void* FittingFont(void* control, const std::string& text, int room, int& width) const;
    void ApplyTimer();
    Bar& BarOf(Gauge gauge) { return gauge == Gauge::In ? gaugeIn_ : gaugeOut_; }

    Win32Toolkit& toolkit_;
    MainWindowHandlers& handlers_;
    void* owner_ = nullptr;
    void* window_ = nullptr;
    void* font_ = nullptr;
    std::vector<void*> narrowerFonts_;  // kNarrowerFonts at the window's resolution, owned
    int dpi_ = 96;
    std::string status_;
    void* statusBar_ = nullptr;
    void* tooltip_ = nullptr;
    void* menu_ = nullptr;
    std::string hint_;
    std::map<Caption, Label> labels_;
    Bar gaugeIn_;
    Bar gaugeOut_;
    std::uint32_t timerInterval_ = 1000;
    bool timerEnabled_ = false;
    bool closed_ = false;
};

}  // namespace tessarin::win32
