#include "platform/qt/qt_toolkit.h"

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/qt/main_window.h"
#include "platform/qt/text_codec.h"
#include "platform/qt/x11_window_state.h"
#include "platform/sockets.h"

namespace tessarin::qt {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(const Message& message) : QEvent(kMessageEvent), message(message) {}
    Message message;
};

// A hidden window: a plain object that receives posted messages on the loop's thread.
class HiddenWindow : public QObject {
public:
    HiddenWindow(QtToolkit& toolkit, WindowProcedure procedure)
        : toolkit_(toolkit), procedure_(std::move(procedure)) {}

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kMessageEvent) return;
        Message message = static_cast<MessageEvent*>(event)->message;
        toolkit_.Guarded([&] { procedure_(message); });
    }

private:
    QtToolkit& toolkit_;
    WindowProcedure procedure_;
};

// Calls `token` for each run of one pattern letter outside quotes and `literal` for the rest,
// building the pattern anew from what they answer.
template <typename Token>
QString RewritePattern(const QString& format, Token token) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out.append(c);
            ++i;
            continue;
        }
        if (quoted || !c.isLetter()) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        out.append(token(c, run));
        i += run;
    }
    return out;
}

bool AllAnsi(const QString& text) {
    return std::all_of(text.begin(), text.end(), FitsAnsi);
}

// The locale's rendering if Windows-1252 holds it all; else the same pattern in Latin digits
// (the C locale, English day-period names); else, when the pattern's own text cannot be held
// either, the plain pattern given.
template <typename Render>
QString InAnsi(const QLocale& locale, const QString& pattern, const QString& plain, Render render) {
    if (const QString text = render(locale, pattern); AllAnsi(text)) return text;
    if (const QString text = render(QLocale::c(), pattern); AllAnsi(text)) return text;
    return render(QLocale::c(), plain);
}

}  // namespace

QString ShortDateText(const QLocale& locale, const DateValue& value) {
    // A two-digit year reads 1999 for the zero date and 2026 alike; a month or day name is no
    // numeric date.
    const QString pattern = RewritePattern(locale.dateFormat(QLocale::ShortFormat), [](QChar c, qsizetype run) {
        if (c == QLatin1Char('y')) return QStringLiteral("yyyy");
        if (c == QLatin1Char('M') && run > 2) return QStringLiteral("MM");
        return QString(run, c);
    });
    const QDate date(value.year, value.month, value.day);
    return InAnsi(locale, pattern, QStringLiteral("yyyy-MM-dd"),
                  [&](const QLocale& l, const QString& p) { return l.toString(date, p); });
}

QString LongTimeText(const QLocale& locale, const TimeValue& value) {
    // The zone part goes, with the blank before it and the brackets some locales put around it
    // ("H:mm:ss (t)").
    QString pattern = RewritePattern(locale.timeFormat(QLocale::LongFormat), [](QChar c, qsizetype run) {
        return c == QLatin1Char('t') ? QString() : QString(run, c);
    });
    pattern.remove(QStringLiteral("()"));
    pattern = pattern.simplified();
    if (!pattern.contains(QLatin1Char('s')) || !pattern.contains(QLatin1Char('m'))) {
        pattern = QStringLiteral("HH:mm:ss");
    }
    const QTime time(value.hour, value.minute, value.second, value.millisecond);
    return InAnsi(locale, pattern, QStringLiteral("HH:mm:ss"),
                  [&](const QLocale& l, const QString& p) { return l.toString(time, p); });
}

QtToolkit::QtToolkit()
    : ToolkitBase(SessionEndTiming::AfterTheRunningHandler, ToAnsi(QCoreApplication::applicationFilePath())) {
    // Only a close that went through ends the program: an error box is a window too, and
    // dismissing it must not quit while the tool window (which Qt does not count) is open.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The desktop session ends: keep what the close would have kept.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this](QSessionManager&) {
        EndSession();
    });
}

void QtToolkit::EndSessionWhenReadable(int descriptor, std::function<void()> drain) {
    if (descriptor < 0) return;
    signalNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this, drain] {
        if (drain) drain();
        EndSession(SessionEndCause::Signal);
    });
}

QtToolkit::~QtToolkit() {
    for (auto& [handle, window] : hiddenWindows_) delete window;
}

void QtToolkit::ShowBox(Box kind, const std::string& text) {
    QMessageBox box(kind == Box::Error ? QMessageBox::Critical : QMessageBox::NoIcon, FromAnsi(Title()),
                    FromAnsi(text), QMessageBox::Ok);
    box.setObjectName(kind == Box::Error ? "ErrorBox" : "ShowMessage");
    box.exec();
}

bool QtToolkit::AskCloseAnyway(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, FromAnsi(Title()), FromAnsi(message));
    box.setObjectName("ErrorBox");
    box.setInformativeText(FromAnsi(Texts().closeAnywayQuestion));
    QPushButton* closeAnyway = box.addButton(FromAnsi(Texts().closeAnywayButton), QMessageBox::DestructiveRole);
    QPushButton* keepOpen = box.addButton(FromAnsi(Texts().keepOpenButton), QMessageBox::RejectRole);
    box.setDefaultButton(keepOpen);
    box.setEscapeButton(keepOpen);
    box.exec();
    return box.clickedButton() == closeAnyway;
}

void QtToolkit::ProcessMessages() {
    // A wait inside FormCreate (the first dial, a look-up, an upload) shows the window first:
    // it is there, painted and answering, for as long as the program waits.
    if (Creating() && window_ && !window_->isVisible()) window_->ShowPlaced();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtToolkit::WaitForMessages(std::uint32_t milliseconds) {
    if (CloseRequested()) return;
    // Its event at the pause's end wakes the last wait and ends the pause.
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    end.start(std::chrono::milliseconds(milliseconds));
    ProcessMessages();
    while (!CloseRequested() && end.isActive()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

WindowHandle QtToolkit::AllocateHWnd(WindowProcedure procedure) {
    const WindowHandle handle = nextWindow_++;
    hiddenWindows_[handle] = new HiddenWindow(*this, std::move(procedure));
    return handle;
}

void QtToolkit::DeallocateHWnd(WindowHandle window) {
    const auto it = hiddenWindows_.find(window);
    if (it == hiddenWindows_.end()) return;
    // Deleting the object also discards the messages still queued for it.
    delete it->second;
    hiddenWindows_.erase(it);
}

bool QtToolkit::PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    const auto it = hiddenWindows_.find(window);
    if (it == hiddenWindows_.end()) return false;
    QCoreApplication::postEvent(it->second, new MessageEvent(Message{msg, wParam, lParam, 0}));
    return true;
}

void QtToolkit::WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) {
    auto notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(descriptor),
                                                      QSocketNotifier::Read);
    QSocketNotifier* raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, [this, raw, descriptor, window, msg] {
        // Level-triggered: left enabled it would fire again on every pass of the loop until
        // the datagram is read. Rearm after the read lets the next datagram announce itself.
        raw->setEnabled(false);
        PostMessage(window, msg, static_cast<std::uintptr_t>(descriptor), kFdRead);
    });
    readNotifiers_[descriptor] = std::move(notifier);
}

void QtToolkit::Rearm(std::intptr_t descriptor) {
    const auto it = readNotifiers_.find(descriptor);
    if (it != readNotifiers_.end()) it->second->setEnabled(true);
}

void QtToolkit::Unwatch(std::intptr_t descriptor) {
    // Deleted at once: the descriptor is closed right after and its number may come back.
    readNotifiers_.erase(descriptor);
}

std::string QtToolkit::DateToStr(const DateValue& date) const {
    return ToAnsi(ShortDateText(QLocale::system(), date));
}

std::string QtToolkit::TimeToStr(const TimeValue& time) const {
    return ToAnsi(LongTimeText(QLocale::system(), time));
}

MainView& QtToolkit::BuildWindow(const MainWindowTexts& texts) {
    window_ = std::make_unique<MainWindow>(*this, *Handlers(), texts);
    // The native window exists from here on, so its state can be set before it is mapped.
    window_->winId();
    // A toolbar to the window manager, a utility window where it knows no toolbars: some
    // managers (openbox) offer minimising every utility window, whatever its hints say, and a
    // minimised window without a taskbar button cannot be brought back by the user. Qt reads
    // the attribute once the native window exists.
    window_->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    SetAboveAndSkipTaskbar(*window_);
    OfferMoveAndCloseOnly(*window_);
    return *window_;
}

void QtToolkit::ShowWindow() {
    if (!window_->isVisible()) window_->ShowPlaced();
    // Only the copy past the guard gets here: a second start now finds this one.
    if (runningCopyLine_ != nullptr && !answering_) {
        answering_ = true;
        runningCopyLine_->Answer(*this, *this, [this] {
            if (window_) window_->BringToTheFront();
        });
    }
}

void QtToolkit::BringRunningCopyForward() {
    if (runningCopyLine_ != nullptr) runningCopyLine_->Call();
}

void QtToolkit::WindowEnded(WindowEnd) {
    window_->MarkClosed();
}

void QtToolkit::DestroyWindow() {
    window_.reset();
}

void QtToolkit::Run() {
    // The window may have closed already, in a handler that pumped messages before the loop.
    if (LoopEnded()) return;
    looping_ = true;
    QApplication::exec();
    looping_ = false;
}

void QtToolkit::WakeLoop() {
    // quit() would send close events itself; exit() only ends the loop. Outside the loop it
    // would also end every later modal box at once, so it is left to Run then.
    if (looping_) QCoreApplication::exit(0);
}

void QtToolkit::EndWaits() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isModal() && widget->isVisible()) widget->close();
    }
}

}  // namespace tessarin::qt
