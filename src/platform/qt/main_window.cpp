#include "platform/qt/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "platform/main_window_layout.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/text_codec.h"
#include "platform/qt/x11_window_state.h"

namespace tessarin::qt {

namespace {

// Where QStatusBar draws its message: this far in from either side.
constexpr int kStatusMessageInset = 2;

QRect RectOf(const ControlPlace& place) {
    return QRect(place.x, place.y, place.width, place.height);
}

QColor ColourOf(Ink ink, const QColor& plain) {
    switch (ink) {
        case Ink::Blue: return QColor(kBlueInk.red, kBlueInk.green, kBlueInk.blue);
        case Ink::Red: return QColor(kRedInk.red, kRedInk.green, kRedInk.blue);
        case Ink::Plain: break;
    }
    return plain;
}

// The text at `key` of one of the texts' tables; empty where it has none.
template <typename Key>
QString TextAt(const std::map<Key, std::string>& table, Key key) {
    const auto it = table.find(key);
    return it == table.end() ? QString() : FromAnsi(it->second);
}

// A plain QWidget is a "filler" to a screen reader: the window is exposed as the frame it is,
// the boxes as the panels that group what they enclose.
QAccessibleInterface* AccessibleRole(const QString& /*className*/, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (dynamic_cast<MainWindow*>(widget) != nullptr) return new QAccessibleWidget(widget, QAccessible::Window);
    if (dynamic_cast<Bevel*>(widget) != nullptr) return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}  // namespace

MainWindow::MainWindow(QtToolkit& toolkit, MainWindowHandlers& handlers, const MainWindowTexts& texts)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      toolkit_(toolkit),
      handlers_(handlers) {
    static const bool roles = [] {
        QAccessible::installFactory(AccessibleRole);
        return true;
    }();
    (void)roles;
    setObjectName("main");
    // An always-on-top monitor is looked at while other windows have the focus: its hover
    // texts show then too, as the system's tool tips do.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(FromAnsi(texts.caption));
    setFixedSize(kMainClientWidth, kMainClientHeight);
    // Fonts of the same metrics where the original is missing, narrow ones first, so every
    // text fits its place.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(kWindowFontPixels);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    const QColor plain = this->palette().color(QPalette::WindowText);
    using Anchor = AutoSizeLabel::Anchor;
    auto addLabel = [&](Caption control, const char* name) {
        const LabelPlace& place = LabelPlaceOf(control);
        auto* label = new AutoSizeLabel(this, place.rightJustified ? Anchor::Right : Anchor::Left, place.x,
                                        place.y, place.width, kLabelHeight, RectOf(CaptionBoxOf(control)));
        label->setObjectName(name);
        label->SetText(TextAt(texts.atLoad, control));
        if (place.ink != Ink::Plain) SetTextColour(label, ColourOf(place.ink, plain));
        labels_[control] = label;
        return label;
    };
    auto addRowCaption = [&](const char* name, const std::string& text, const ControlPlace& place) {
        auto* label = new QLabel(FromAnsi(text), this);
        label->setObjectName(name);
        label->setGeometry(RectOf(place));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    };
    auto addGauge = [&](Gauge gauge, const char* name) {
        auto* bar = new RateBar(this, ColourOf(GaugeInkOf(gauge), plain));
        bar->setObjectName(name);
        bar->setAccessibleName(TextAt(texts.gaugeNames, gauge));
        bar->setGeometry(RectOf(GaugePlaceOf(gauge)));
        return bar;
    };

    // Creation order is drawing order and the order a screen reader reads: the boxes first
    // (they are drawn as lines only), then each label before its value.
    int bevelNumber = 0;
    for (const BevelPlace& place : kBevelPlaces) {
        auto* bevel = new Bevel(this, place.style == BevelStyle::Raised ? Bevel::Style::Raised : Bevel::Style::Lowered);
        bevel->setObjectName(QStringLiteral("Bevel%1").arg(++bevelNumber));
        bevel->setAccessibleName(TextAt(texts.blockNames, place.block));
        bevel->setGeometry(RectOf(place.place));
    }
    addLabel(Caption::InternetAddress, "internetAddress");
    addLabel(Caption::InternetSince, "internetSince");
    addLabel(Caption::TrafficSince, "trafficSince")->setLayoutDirection(Qt::RightToLeft);
    addRowCaption("StaticText1", texts.inRowCaption, kInRowCaptionPlace);
    addLabel(Caption::BytesIn, "bytesIn");
    addRowCaption("StaticText2", texts.outRowCaption, kOutRowCaptionPlace);
    addLabel(Caption::BytesOut, "bytesOut");
    gaugeIn_ = addGauge(Gauge::In, "gaugeIn");
    addLabel(Caption::RateIn, "rateIn");
    gaugeOut_ = addGauge(Gauge::Out, "gaugeOut");
    addLabel(Caption::RateOut, "rateOut");

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(RectOf(kStatusBarPlace));

    pingButton_ = new QPushButton(FromAnsi(texts.pingButton), this);
    pingButton_->setObjectName("pingButton");
    pingButton_->setGeometry(RectOf(kPingButtonPlace));
    connect(pingButton_, &QPushButton::clicked, this, [this] {
        if (!toolkit_.CloseRequested()) toolkit_.Guarded([this] { handlers_.OnPingButton(); });
    });

    menu_ = new QMenu(this);
    menu_->setObjectName("windowMenu");
    QAction* history = menu_->addAction(FromAnsi(texts.historyMenuItem));
    history->setObjectName("historyItem");
    // Queued: the handler runs once the menu is gone, not inside its mouse event.
    connect(history, &QAction::triggered, this, [this] {
        if (!toolkit_.CloseRequested()) toolkit_.Guarded([this] { handlers_.OnHistoryMenu(); });
    }, Qt::QueuedConnection);

    supervisorTimer_ = new QTimer(this);
    supervisorTimer_->setObjectName("supervisorTimer");
    supervisorTimer_->setTimerType(Qt::PreciseTimer);
    connect(supervisorTimer_, &QTimer::timeout, this, [this] {
        if (!toolkit_.CloseRequested()) toolkit_.Guarded([this] { handlers_.OnTimer(); });
    });
    ApplyTimer();
}

void MainWindow::SetCaption(Caption label, const std::string& text) {
    const auto it = labels_.find(label);
    if (it != labels_.end()) it->second->SetText(FromAnsi(text));
}

void MainWindow::SetGaugeMaxValue(Gauge gauge, std::uint32_t maximum) {
    (gauge == Gauge::In ? gaugeIn_ : gaugeOut_)->SetMaximum(maximum);
}

void MainWindow::SetGaugeProgress(Gauge gauge, std::int64_t progress) {
    (gauge == Gauge::In ? gaugeIn_ : gaugeOut_)->SetProgress(progress);
}

void MainWindow::SetStatusText(const std::string& text) {
    const QString message = FromAnsi(text);
    // A long status fits in a narrower form of the window's font; the bar draws its message
    // two pixels in from either side.
    statusBar_->setFont(FittingFont(font(), message, statusBar_->width() - 2 * kStatusMessageInset));
    statusBar_->showMessage(message);
    // Painted at once: the operation that set it may block the loop for a while (a dial).
    statusBar_->repaint();
}

void MainWindow::SetStatusHint(const std::string& text) {
    statusBar_->setToolTip(FromAnsi(text));
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (closed_ || toolkit_.CloseRequested()) return;
    // Not exec(): the menu's loop would be one more place where handlers run inside others.
    menu_->popup(event->globalPos());
    event->accept();
}

void MainWindow::SetTimerInterval(std::uint32_t milliseconds) {
    timerInterval_ = milliseconds;
    ApplyTimer();
}

void MainWindow::SetTimerEnabled(bool enabled) {
    if (enabled == timerEnabled_) return;
    timerEnabled_ = enabled;
    ApplyTimer();
}

void MainWindow::ApplyTimer() {
    // An interval of 0 never fires (QTimer would fire at every pass of the loop); intervals
    // beyond what a timer holds are cut to the longest one, as the system timer does.
    if (!timerEnabled_ || timerInterval_ == 0 || closed_) {
        supervisorTimer_->stop();
        return;
    }
    supervisorTimer_->start(static_cast<int>(
        std::min<std::uint32_t>(timerInterval_, std::numeric_limits<int>::max())));
}

int MainWindow::PrimaryScreenWidth() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().width() : kMainClientWidth;
}

int MainWindow::OuterWidth() const {
    return frameGeometry().width();
}

void MainWindow::MoveTo(int left, int top) {
    requestedRight_ = left + OuterWidth();
    requestedTop_ = top;
    move(left, top);
}

void MainWindow::HideOwnerWindow() {
    // Nothing owns this window on X11; its taskbar button is suppressed by the window state
    // set before it was shown.
}

void MainWindow::ShowPlaced() {
    show();
    KeepRightEdge();
    // The window manager reports the frame a moment after mapping the window; place it again
    // as the frame becomes known, during the first second only, so a user's move is kept.
    for (int delay : {20, 50, 100, 200, 400, 800}) {
        QTimer::singleShot(delay, this, [this] { KeepRightEdge(); });
    }
}

void MainWindow::BringToTheFront() {
    if (closed_) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    // Under X11 the window manager's answer to Qt's own request may be a blinking title only.
    if (!PresentToTheUser(*this)) activateWindow();
}

void MainWindow::KeepRightEdge() {
    const int left = requestedRight_ - frameGeometry().width();
    if (frameGeometry().left() != left || frameGeometry().top() != requestedTop_) {
        move(left, requestedTop_);
    }
}

void MainWindow::MarkClosed() {
    closed_ = true;
    ApplyTimer();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closed_ || toolkit_.RequestClose()) {
        event->accept();
    } else {
        event->ignore();  // kept open, or deferred until the running handler returns
    }
}

}  // namespace tessarin::qt
