#include "platform/console/console_toolkit.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "base/windows_1252.h"
#include "platform/console/locale_forms.h"
#include "platform/sockets.h"

namespace tessarin::console {

namespace {

// strftime with a format from the locale; empty when it makes nothing.
std::string Formatted(const char* format, const std::tm& value) {
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, format, &value);
    return std::string(text, length);
}

}  // namespace

// ---- the main view -------------------------------------------------------------------------

void ConsoleMainView::SetTimerInterval(std::uint32_t milliseconds) {
    interval_ = milliseconds;
    Restart();  // as a window's timer does when its interval is set anew
}

void ConsoleMainView::SetTimerEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
}

void ConsoleMainView::Restart() {
    deadline_ = Clock::now() + std::chrono::milliseconds(interval_);
}

void ConsoleMainView::Fired(Clock::time_point now) {
    const auto interval = std::chrono::milliseconds(interval_);
    deadline_ += interval;
    if (deadline_ <= now) deadline_ = now + interval;
}

// ---- the toolkit ---------------------------------------------------------------------------

namespace {

// The running program's path; a name of its own where the system does not tell.
std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "tessarind";
}

}  // namespace

ConsoleToolkit::ConsoleToolkit(EventLog& log)
    : ToolkitBase(SessionEndTiming::AfterTheRunningHandler, ExecutablePath()) {
    SetEventLog(log);
    // The window program's date and time forms for the user's locale. A locale the table
    // lacks has the C library's, if it is installed; one that neither knows is C, as in Qt.
    forms_ = FindLocaleForms(TimeLocaleName(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")));
    if (forms_ == nullptr) {
        const char* installed = std::setlocale(LC_TIME, "");
        if (installed == nullptr || std::strcmp(installed, "C") == 0 || std::strcmp(installed, "POSIX") == 0) {
            forms_ = &CLocaleForms();
        }
    }
}

ConsoleToolkit::~ConsoleToolkit() = default;

void ConsoleToolkit::EndSessionWhenReadable(int descriptor, std::function<void()> drain) {
    signalDescriptor_ = descriptor;
    drainSignals_ = std::move(drain);
}

WindowHandle ConsoleToolkit::AllocateHWnd(WindowProcedure procedure) {
    const WindowHandle handle = nextWindow_++;
    windows_[handle] = std::move(procedure);
    return handle;
}

void ConsoleToolkit::DeallocateHWnd(WindowHandle window) {
    windows_.erase(window);
    // Messages still queued for it are dropped.
    std::erase_if(queue_, [window](const Posted& posted) { return posted.window == window; });
}

bool ConsoleToolkit::PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    if (windows_.count(window) == 0) return false;
    queue_.push_back(Posted{window, Message{msg, wParam, lParam, 0}});
    return true;
}

void ConsoleToolkit::WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) {
    watches_[descriptor] = Watch{window, msg, true};
}

void ConsoleToolkit::Rearm(std::intptr_t descriptor) {
    const auto it = watches_.find(descriptor);
    if (it != watches_.end()) it->second.armed = true;
}

void ConsoleToolkit::Unwatch(std::intptr_t descriptor) {
    watches_.erase(descriptor);
}

std::string ConsoleToolkit::DateToStr(const DateValue& date) const {
    if (forms_ != nullptr) return FormatDate(*forms_, date);
    std::string format = nl_langinfo(D_FMT);
    // A numeric date with the whole year, as the window program shows it.
    for (std::size_t at = format.find("%y"); at != std::string::npos; at = format.find("%y", at)) {
        format[at + 1] = 'Y';
    }
    std::tm value{};
    value.tm_year = date.year - 1900;
    value.tm_mon = date.month - 1;
    value.tm_mday = date.day;
    return Utf8ToWindows1252(Formatted(format.c_str(), value));
}

std::string ConsoleToolkit::TimeToStr(const TimeValue& time) const {
    if (forms_ != nullptr) return FormatTime(*forms_, time);
    std::tm value{};
    value.tm_hour = time.hour;
    value.tm_min = time.minute;
    value.tm_sec = time.second;
    return Utf8ToWindows1252(Formatted(nl_langinfo(T_FMT), value));
}

MainView& ConsoleToolkit::BuildWindow(const MainWindowTexts&) {
    view_ = std::make_unique<ConsoleMainView>();
    return *view_;
}

void ConsoleToolkit::WindowEnded(WindowEnd) {
    view_->SetTimerEnabled(false);
}

void ConsoleToolkit::DestroyWindow() {
    view_.reset();
}

void ConsoleToolkit::Run() {
    while (!LoopEnded()) Pass(TimeoutUntilNextEvent());
}

void ConsoleToolkit::ProcessMessages() {
    Pass(0);
}

void ConsoleToolkit::WaitForMessages(std::uint32_t milliseconds) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (int wait = 0; !CloseRequested();) {
        Pass(wait);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return;
        const int next = TimeoutUntilNextEvent();
        wait = next < 0 ? static_cast<int>(left) : std::min(next, static_cast<int>(left));
    }
}

int ConsoleToolkit::TimeoutUntilNextEvent() const {
    if (!queue_.empty()) return 0;
    if (!view_ || !view_->Running()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(view_->Deadline() - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

void ConsoleToolkit::Pass(int timeoutMs) {
    std::vector<pollfd> descriptors;
    if (signalDescriptor_ >= 0) descriptors.push_back(pollfd{signalDescriptor_, POLLIN, 0});
    for (const auto& [descriptor, watch] : watches_) {
        if (watch.armed) descriptors.push_back(pollfd{static_cast<int>(descriptor), POLLIN, 0});
    }
    if (poll(descriptors.data(), descriptors.size(), timeoutMs) < 0) {
        // A signal came in during the wait: its descriptor tells on the next pass.
        if (errno != EINTR) descriptors.clear();
        for (pollfd& d : descriptors) d.revents = 0;
    }
    for (const pollfd& d : descriptors) {
        if (d.revents == 0) continue;
        if (d.fd == signalDescriptor_) {
            if (drainSignals_) drainSignals_();
            EndSession(SessionEndCause::Signal);
            continue;
        }
        const auto it = watches_.find(d.fd);
        if (it == watches_.end() || !it->second.armed) continue;
        // One notice per datagram: watched again once it has been read (Rearm).
        it->second.armed = false;
        PostMessage(it->second.window, it->second.msg, static_cast<std::uintptr_t>(d.fd), kFdRead);
    }
    if (view_ && view_->Running() && !CloseRequested() && Clock::now() >= view_->Deadline()) {
        view_->Fired(Clock::now());
        if (Handlers() != nullptr) Guarded([this] { Handlers()->OnTimer(); });
    }
    // Only what was queued before: a handler that posts again is served on the next pass.
    for (std::size_t pending = queue_.size(); pending > 0 && !queue_.empty(); --pending) {
        const Posted posted = queue_.front();
        queue_.pop_front();
        const auto it = windows_.find(posted.window);
        if (it == windows_.end()) continue;
        // A copy: the procedure may deallocate its own window.
        const WindowProcedure procedure = it->second;
        Message message = posted.message;
        Guarded([&] { procedure(message); });
    }
}

}  // namespace tessarin::console
