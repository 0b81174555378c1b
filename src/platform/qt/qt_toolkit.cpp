#include "platform/qt/qt_toolkit.h"

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>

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
    // The zone part goes, with the blank before it.
    QString pattern = RewritePattern(locale.timeFormat(QLocale::LongFormat), [](QChar c, qsizetype run) {
        return c == QLatin1Char('t') ? QString() : QString(run, c);
    }).simplified();
    if (!pattern.contains(QLatin1Char('s')) || !pattern.contains(QLatin1Char('m'))) {
        pattern = QStringLiteral("HH:mm:ss");
    }
    const QTime time(value.hour, value.minute, value.second, value.millisecond);
    return InAnsi(locale, pattern, QStringLiteral("HH:mm:ss"),
                  [&](const QLocale& l, const QString& p) { return l.toString(time, p); });
}

namespace {
}  // namespace

QtToolkit::QtToolkit()
    : title_(ToAnsi(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())) {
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
        EndSession();
    });
}

QtToolkit::~QtToolkit() {
    for (auto& [handle, window] : hiddenWindows_) delete window;
}

void QtToolkit::SetTitle(const std::string& title) {
    title_ = title;
}

void QtToolkit::ShowMessage(const std::string& text) {
    log_->Write(text);
    QMessageBox box(QMessageBox::NoIcon, FromAnsi(title_), FromAnsi(text), QMessageBox::Ok);
    box.setObjectName("ShowMessage");
    box.exec();
}

void QtToolkit::ShowError(const std::string& message) {
    // Logged also when no box is shown for it: the log keeps what happened, as the headless
    // program's does, while the boxes do not pile up.
    log_->Write(message);
    if (errorBoxOpen_) return;  // one box at a time: a repeated error does not pile up
    errorBoxOpen_ = true;
    QMessageBox box(QMessageBox::Critical, FromAnsi(title_), FromAnsi(message), QMessageBox::Ok);
    box.setObjectName("ErrorBox");
    box.exec();
    errorBoxOpen_ = false;
}

bool QtToolkit::AskCloseAnyway(const std::string& message) {
    if (errorBoxOpen_) return false;
    errorBoxOpen_ = true;
    QMessageBox box(QMessageBox::Critical, FromAnsi(title_), FromAnsi(message));
    box.setObjectName("ErrorBox");
    box.setInformativeText(FromAnsi(kCloseAnywayQuestion));
    QPushButton* closeAnyway = box.addButton(FromAnsi(kCloseAnywayButton), QMessageBox::DestructiveRole);
    QPushButton* keepOpen = box.addButton(FromAnsi(kKeepOpenButton), QMessageBox::RejectRole);
    box.setDefaultButton(keepOpen);
    box.setEscapeButton(keepOpen);
    box.exec();
    errorBoxOpen_ = false;
    return box.clickedButton() == closeAnyway;
}

bool QtToolkit::Guarded(const std::function<void()>& handler) {
    bool ok = true;
    {
        HandlerNesting::Running running(nesting_);
        try {
            handler();
        } catch (const std::exception& e) {
            ShowError(e.what());
            ok = false;
        }
    }
    RunDeferred();
    return ok;
}

bool QtToolkit::CloseRequested() const {
    return nesting_.Pending() || sessionEnded_ || (window_ && window_->Closed());
}

bool QtToolkit::RequestClose() {
    if (!window_) return false;
    if (window_->Closed()) return true;
    if (nesting_.Inside()) {
        nesting_.Defer(HandlerNesting::Deferred::Close);
        return false;
    }
    bool closed = false;
    {
        HandlerNesting::Running running(nesting_);
        closed = window_->RunCloseSequence();
    }
    if (closed) EndLoop();
    RunDeferred();
    return closed;
}

void QtToolkit::RunDeferred() {
    switch (nesting_.Take()) {
        case HandlerNesting::Deferred::SessionEnd: EndSession(); break;
        case HandlerNesting::Deferred::Close: RequestClose(); break;
        case HandlerNesting::Deferred::Nothing: break;
    }
}

void QtToolkit::ProcessMessages() {
    // A wait inside FormCreate (the first dial, a look-up, an upload) shows the window first:
    // it is there, painted and answering, for as long as the program waits.
    if (creating_ && window_ && !window_->isVisible()) window_->ShowPlaced();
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

void QtToolkit::Randomize() {
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
}

std::uint32_t QtToolkit::Random(std::uint32_t range) {
    if (range == 0) return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

void QtToolkit::CreateMainWindow(MainWindowHandlers& handlers) {
    handlers_ = &handlers;
    window_ = std::make_unique<MainWindow>(*this, handlers);
    // The native window exists from here on, so its state can be set before it is mapped.
    window_->winId();
    SetAboveAndSkipTaskbar(*window_);
    {
        // A close or session end during the start-up waits until the window is shown.
        HandlerNesting::Running running(nesting_);
        creating_ = true;
        Guarded([&] { handlers.FormCreate(*window_); });
        creating_ = false;
        if (!window_->isVisible()) window_->ShowPlaced();
        Guarded([&] { handlers.FormShow(); });
    }
    RunDeferred();
}

void QtToolkit::Run() {
    // The window may have closed already, in a handler that pumped messages before the loop.
    if (endRequested_) return;
    looping_ = true;
    QApplication::exec();
    looping_ = false;
}

void QtToolkit::EndLoop() {
    endRequested_ = true;
    // quit() would send close events itself; exit() only ends the loop. Outside the loop it
    // would also end every later modal box at once, so it is left to Run then.
    if (looping_) QCoreApplication::exit(0);
}

void QtToolkit::RunSessionEnding() {
    try {
        handlers_->SessionEnding();
    } catch (const std::exception& e) {
        // Nobody is left to read a box; the previous file stays whole, and the reason goes
        // to the log (a terminal or the journal keeps it), which never waits for its reader.
        log_->Write(e.what());
    }
}

void QtToolkit::SaveForLostDisplay() {
    if (sessionEnded_) return;
    sessionEnded_ = true;
    if (window_ && !window_->Closed() && handlers_ != nullptr) RunSessionEnding();
}

void QtToolkit::EndSession() {
    if (sessionEnded_) return;
    if (nesting_.Inside()) {
        // The running handler's waits end at once; a box it waits on ends too. The session
        // ends when it has returned.
        nesting_.Defer(HandlerNesting::Deferred::SessionEnd);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isModal() && widget->isVisible()) widget->close();
        }
        return;
    }
    sessionEnded_ = true;
    if (window_ && !window_->Closed() && handlers_ != nullptr) {
        RunSessionEnding();
        window_->MarkClosed();
    }
    // A box waiting for OK (the guard's, an error) ends with the session too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isModal() && widget->isVisible()) widget->close();
    }
    EndLoop();
}

void QtToolkit::DestroyMainWindow() {
    window_.reset();
    handlers_ = nullptr;
}

}  // namespace tessarin::qt
