#include "platform/qt/qt_toolkit.h"

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSessionManager>
#include <QTime>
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

// The user's long time format without its time-zone part.
QString LongTimeFormatWithoutZone() {
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out.append(c);
    }
    return out.trimmed();
}

}  // namespace

QtToolkit::QtToolkit()
    : title_(ToAnsi(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())) {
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

bool QtToolkit::Guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

void QtToolkit::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
    return ToAnsi(QLocale::system().toString(QDate(date.year, date.month, date.day),
                                             QLocale::ShortFormat));
}

std::string QtToolkit::TimeToStr(const TimeValue& time) const {
    return ToAnsi(QLocale::system().toString(
        QTime(time.hour, time.minute, time.second, time.millisecond), LongTimeFormatWithoutZone()));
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
    Guarded([&] { handlers.FormCreate(*window_); });
    window_->ShowPlaced();
    Guarded([&] { handlers.FormShow(); });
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

void QtToolkit::EndSession() {
    if (sessionEnded_) return;
    sessionEnded_ = true;
    if (window_ && !window_->Closed() && handlers_ != nullptr) {
        try {
            handlers_->SessionEnding();
        } catch (const std::exception&) {
            // Nobody is left to read a box; the previous file stays whole.
        }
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
