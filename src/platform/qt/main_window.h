#pragma once
// The main window: a fixed always-on-top tool window with only a close box and no taskbar
// button, laid out as main_window_layout.h says, with the texts the core handed over, and a
// menu that a right click opens (not a control: the layout has no place for it). Every
// control carries its name as its object name; a label's text is also what accessibility
// tools read.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <map>

#include "platform/main_view.h"
#include "platform/qt/controls.h"

namespace tessarin::qt {

class QtToolkit;

class MainWindow : public QWidget, public MainView {
public:
    // The texts are read here only; `handlers` must outlive the window.
    MainWindow(QtToolkit& toolkit, MainWindowHandlers& handlers, const MainWindowTexts& texts);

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

    // Shows the window where MoveTo put it, with its frame, as the window manager draws it.
    void ShowPlaced();
    // Un-minimised, shown on the current desktop, raised and active: the user asked for it by
    // starting the program again. Nothing once closed.
    void BringToTheFront();
    // The close went through or the session ended: no handler runs any more.
    bool Closed() const { return closed_; }
    void MarkClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A right click anywhere on the window (its controls pass it on): the window's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyTimer();
    void KeepRightEdge();

    QtToolkit& toolkit_;
    MainWindowHandlers& handlers_;
    std::map<Caption, AutoSizeLabel*> labels_;
    RateBar* gaugeIn_ = nullptr;
    RateBar* gaugeOut_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QPushButton* pingButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* supervisorTimer_ = nullptr;
    std::uint32_t timerInterval_ = 1000;
    bool timerEnabled_ = false;
    bool closed_ = false;
    // Where MoveTo asked the outer right edge to be; kept while the frame becomes known.
    int requestedRight_ = 0;
    int requestedTop_ = 0;
};

}  // namespace tessarin::qt
