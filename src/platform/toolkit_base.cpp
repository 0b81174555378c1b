#include "platform/toolkit_base.h"

#include <chrono>
#include <exception>

#include "base/file_paths.h"

namespace tessarin {

std::string TitleFromExecutable(const std::string& executablePath) {
    std::string name = ExtractFileName(executablePath);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

ToolkitBase::ToolkitBase(SessionEndTiming timing, const std::string& executablePath)
    : timing_(timing), title_(TitleFromExecutable(executablePath)) {}

void ToolkitBase::ShowMessage(const std::string& text) {
    log_->Write(text, LogLevel::Error);
    ShowBox(Box::Message, text);
}

void ToolkitBase::ShowError(const std::string& message) {
    // Logged also when no box is shown for it: the log keeps what happened, as the headless
    // program's does, while the boxes do not pile up.
    log_->Write(message, LogLevel::Error);
    if (boxOpen_) return;  // one box at a time: a repeated error does not pile up
    boxOpen_ = true;
    ShowBox(Box::Error, message);
    boxOpen_ = false;
}

bool ToolkitBase::Guarded(const std::function<void()>& handler) {
    bool ok = true;
    {
        Running running(*this);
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

bool ToolkitBase::CloseRequested() const {
    return deferred_ != Deferred::Nothing || sessionEnded_ || window_ == WindowState::Closed;
}

void ToolkitBase::Defer(Deferred what) {
    if (what == Deferred::SessionEnd || deferred_ == Deferred::Nothing) deferred_ = what;
}

void ToolkitBase::RunDeferred() {
    if (InsideAHandler()) return;
    const Deferred what = deferred_;
    deferred_ = Deferred::Nothing;
    switch (what) {
        case Deferred::SessionEnd: EndSession(deferredCause_); break;
        case Deferred::Close: RequestClose(); break;
        case Deferred::Nothing: break;
    }
}

void ToolkitBase::CreateMainWindow(MainWindowHandlers& handlers, const MainWindowTexts& texts) {
    texts_ = texts;
    handlers_ = &handlers;
    MainView& view = BuildWindow(texts_);
    window_ = WindowState::Open;
    {
        // A close or a session end during the start-up waits until the window is shown.
        Running running(*this);
        creating_ = true;
        Guarded([&] { handlers.FormCreate(view); });
        creating_ = false;
        if (WindowOpen()) ShowWindow();
        Guarded([&] { handlers.FormShow(); });
    }
    RunDeferred();
}

void ToolkitBase::DestroyMainWindow() {
    DestroyWindow();
    handlers_ = nullptr;
    // Gone for good: nothing new starts.
    if (window_ == WindowState::Open) window_ = WindowState::Closed;
}

bool ToolkitBase::RequestClose() {
    if (window_ == WindowState::None) return false;
    if (window_ == WindowState::Closed) return true;
    if (InsideAHandler()) {
        // The running handler's waits end, then the close runs.
        Defer(Deferred::Close);
        return false;
    }
    bool closed = false;
    {
        Running running(*this);
        closed = RunCloseSequence();
    }
    if (closed) EndLoop();
    // A close or session end asked for while the question was open.
    RunDeferred();
    return closed;
}

bool ToolkitBase::RunCloseSequence() {
    try {
        handlers_->FormClose();
    } catch (const std::exception& e) {
        // The window stays open unless the user chooses to lose what the save would keep.
        if (boxOpen_) return false;
        boxOpen_ = true;
        const bool closeAnyway = AskCloseAnyway(e.what());
        boxOpen_ = false;
        if (!closeAnyway) return false;
    }
    MarkWindowEnded(WindowEnd::Closed);
    return true;
}

void ToolkitBase::MarkWindowEnded(WindowEnd how) {
    if (window_ != WindowState::Open) return;
    window_ = WindowState::Closed;
    WindowEnded(how);
}

void ToolkitBase::EndSession(SessionEndCause cause) {
    if (sessionEnded_) return;
    if (InsideAHandler() && timing_ == SessionEndTiming::AfterTheRunningHandler) {
        // The first cause holds, as the first session end is the one carried out.
        if (deferred_ != Deferred::SessionEnd) deferredCause_ = cause;
        // The running handler's waits end at once, and a box it waits on too; the session
        // ends when it has returned.
        Defer(Deferred::SessionEnd);
        EndWaits();
        return;
    }
    const bool open = WindowOpen();
    KeepWhatTheSessionEndKeeps(cause);
    if (open) MarkWindowEnded(WindowEnd::SessionEnded);
    // A box waiting for OK (the guard's, an error) ends with the session too.
    EndWaits();
    EndLoop();
}

void ToolkitBase::KeepWhatTheSessionEndKeeps(SessionEndCause cause) {
    if (sessionEnded_) return;
    sessionEnded_ = true;
    if (!WindowOpen() || handlers_ == nullptr) return;
    Running running(*this);
    try {
        handlers_->SessionEnding(cause);
    } catch (const std::exception& e) {
        // Nobody is left to read a box; the previous file stays whole, and the reason goes
        // to the log (a terminal or the journal keeps it), which never waits for its reader.
        log_->Write(e.what(), LogLevel::Error);
    }
}

void ToolkitBase::EndLoop() {
    loopEnded_ = true;
    WakeLoop();
}

void ToolkitBase::Randomize() {
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
}

std::uint32_t ToolkitBase::Random(std::uint32_t range) {
    if (range == 0) return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

}  // namespace tessarin
