#include "platform/qt/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "platform/qt/qt_toolkit.h"
#include "platform/qt/text_codec.h"

namespace tessarin::qt {

namespace {

constexpr int kClientWidth = 170;
constexpr int kClientHeight = 184;

Bevel* AddBevel(QWidget* parent, const char* name, Bevel::Style style, int x, int y, int w, int h,
               const char* shows) {
    auto* bevel = new Bevel(parent, style);
    bevel->setObjectName(name);
    bevel->setAccessibleName(QString::fromLatin1(shows));
    bevel->setGeometry(x, y, w, h);
    return bevel;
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

MainWindow::MainWindow(QtToolkit& toolkit, MainWindowHandlers& handlers)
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
    setWindowTitle(FromAnsi(kMainWindowCaption));
    setFixedSize(kClientWidth, kClientHeight);
    // Fonts of the same metrics where the original is missing, narrow ones first, so every
    // text fits its place.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    using Anchor = AutoSizeLabel::Anchor;
    auto addLabel = [&](Caption control, const char* name, Anchor anchor, int x, int y, int w) {
        auto* label = new AutoSizeLabel(this, anchor, x, y, w, 13);
        label->setObjectName(name);
        label->SetText(FromAnsi(LoadTimeText(control)));
        labels_[control] = label;
        return label;
    };
    auto addGauge = [&](const char* name, const char* shows, const QColor& colour, int x, int y) {
        auto* gauge = new RateBar(this, colour);
        gauge->setObjectName(name);
        gauge->setAccessibleName(QString::fromLatin1(shows));
        gauge->setGeometry(x, y, 107, 9);
        return gauge;
    };

    // Creation order is drawing order and the order a screen reader reads: the boxes first
    // (they are drawn as lines only), then each label before its value.
    AddBevel(this, "Bevel1", Bevel::Style::Raised, 0, 0, 169, 57, "Internet address");
    AddBevel(this, "Bevel2", Bevel::Style::Lowered, 3, 3, 163, 51, "Internet address");
    AddBevel(this, "Bevel3", Bevel::Style::Raised, 8, 8, 153, 41, "Internet address");
    AddBevel(this, "Bevel4", Bevel::Style::Raised, 0, 60, 169, 57, "Bytes counted");
    AddBevel(this, "Bevel5", Bevel::Style::Lowered, 3, 64, 163, 49, "Bytes counted");
    AddBevel(this, "Bevel6", Bevel::Style::Raised, 6, 78, 157, 32, "Bytes counted");
    AddBevel(this, "Bevel7", Bevel::Style::Lowered, 0, 116, 169, 33, "Current rates");
    AddBevel(this, "Bevel8", Bevel::Style::Raised, 2, 119, 165, 27, "Current rates");
    addLabel(Caption::InternetAddress, "internetAddress", Anchor::Left, 14, 14, 52);
    addLabel(Caption::InternetSince, "internetSince", Anchor::Left, 14, 29, 142);
    addLabel(Caption::TrafficSince, "trafficSince", Anchor::Left, 7, 65, 139)
        ->setLayoutDirection(Qt::RightToLeft);
    auto* staticText1 = new QLabel(QStringLiteral("in:"), this);
    staticText1->setObjectName("StaticText1");
    staticText1->setGeometry(8, 79, 15, 17);
    staticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColour(addLabel(Caption::BytesIn, "bytesIn", Anchor::Right, 126, 79, 35), blue);
    auto* staticText2 = new QLabel(QStringLiteral("out:"), this);
    staticText2->setObjectName("StaticText2");
    staticText2->setGeometry(8, 92, 22, 17);
    staticText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColour(addLabel(Caption::BytesOut, "bytesOut", Anchor::Right, 126, 92, 35), red);
    gaugeIn_ = addGauge("gaugeIn", "incoming rate", blue, 5, 121);
    SetTextColour(addLabel(Caption::RateIn, "rateIn", Anchor::Right, 131, 119, 34), blue);
    gaugeOut_ = addGauge("gaugeOut", "outgoing rate", red, 5, 135);
    SetTextColour(addLabel(Caption::RateOut, "rateOut", Anchor::Right, 131, 132, 34), red);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(0, 165, 170, 19);

    pingButton_ = new QPushButton(QStringLiteral("Ping"), this);
    pingButton_->setObjectName("pingButton");
    pingButton_->setGeometry(3, 151, 163, 15);
    connect(pingButton_, &QPushButton::clicked, this, [this] {
        if (!toolkit_.CloseRequested()) toolkit_.Guarded([this] { handlers_.OnPingButton(); });
    });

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
    statusBar_->showMessage(FromAnsi(text));
    // Painted at once: the operation that set it may block the loop for a while (a dial).
    statusBar_->repaint();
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
    return screen != nullptr ? screen->geometry().width() : kClientWidth;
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

bool MainWindow::RunCloseSequence() {
    if (closed_) return true;
    try {
        handlers_.FormClose();
    } catch (const std::exception& e) {
        // The window stays open unless the user chooses to lose what the save would keep.
        if (!toolkit_.AskCloseAnyway(e.what())) return false;
    }
    MarkClosed();
    return true;
}

}  // namespace tessarin::qt
