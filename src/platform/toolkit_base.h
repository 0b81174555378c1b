#pragma once
// What every toolkit shares, written once: the title, the error box shown one at a time, the
// random generator, the window's creation and close sequences, and the rule for a close or the
// session's end that arrives while a handler runs. Each toolkit, the tests' one included,
// writes only what its platform does: showing a box, building, showing and marking the window,
// ending its loop, and whether the session's end may wait for the running handler.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "platform/event_log.h"
#include "platform/toolkit.h"

namespace tessarin {

// When the session's end is carried out if it arrives while a handler runs. A system that
// ends the process soon after telling it (Windows, once WM_ENDSESSION has been answered) gives
// no time to wait: what would be lost is kept at once, inside the running handler.
enum class SessionEndTiming { AfterTheRunningHandler, AtOnce };

// The executable's file name without its extension: a toolkit's title until one is set.
std::string TitleFromExecutable(const std::string& executablePath);

class ToolkitBase : public Toolkit {
public:
    void SetTitle(const std::string& title) override { title_ = title; }
    std::string Title() const override { return title_; }
    // Logged, then shown in the platform's box.
    void ShowMessage(const std::string& text) override;
    bool CloseRequested() const override;
    void Randomize() override;
    std::uint32_t Random(std::uint32_t range) override;
    void CreateMainWindow(MainWindowHandlers& handlers, const MainWindowTexts& texts) override;
    void DestroyMainWindow() override;

    // Where every message box's text and every error's message also goes, one line each (an
    // error that gets no box, since one is open, too); it must outlive the toolkit. Until
    // set, nothing is logged.
    void SetEventLog(EventLog& log) { log_ = &log; }

    // Runs a handler; what it throws is logged and shown in the error box, unless one is open
    // already. False when it threw. A close or a session end that arrives meanwhile is carried
    // out once the outermost handler has returned.
    bool Guarded(const std::function<void()>& handler);
    // A close of the main window: carried out at once (true when it went through; true also
    // when the window was closed already), or, while a handler runs, deferred until the
    // outermost one has returned. A failed close asks whether to close anyway.
    bool RequestClose();
    // The session ends or the process was asked to terminate: the core keeps what it would
    // lose, the window takes no more events, and the loop ends. Once only. While a handler
    // runs, deferred like a close, unless the timing is AtOnce. `cause` tells the core why.
    void EndSession(SessionEndCause cause = SessionEndCause::SessionEnd);
    // From CreateMainWindow until the window closed or the session ended.
    bool WindowOpen() const { return window_ == WindowState::Open; }

protected:
    // The title is the executable's file name without its extension until set.
    ToolkitBase(SessionEndTiming timing, const std::string& executablePath);

    enum class Box { Message, Error };
    // The text and one OK button, captioned with the title; returns once it is closed. The
    // text is in the log already.
    virtual void ShowBox(Box kind, const std::string& text) = 0;
    // The error of a failed close with the texts' close-anyway question; true when the user
    // chose to close anyway. Never called while another box of the toolkit is open.
    virtual bool AskCloseAnyway(const std::string& message) = 0;
    // Builds the main window with its controls and their texts at load, not shown yet. The
    // view lives until DestroyWindow.
    virtual MainView& BuildWindow(const MainWindowTexts& texts) = 0;
    // After FormCreate, unless the window closed meanwhile.
    virtual void ShowWindow() {}
    enum class WindowEnd { Closed, SessionEnded };
    // The window runs no handler any more, and its timer stops; after a close it may go out
    // of sight. Once.
    virtual void WindowEnded(WindowEnd how) = 0;
    virtual void DestroyWindow() = 0;
    // The session ends: a box the running handler waits on ends too, so that it returns.
    virtual void EndWaits() {}
    // The loop is to end: wakes it if it waits (Run looks at LoopEnded).
    virtual void WakeLoop() {}

    bool LoopEnded() const { return loopEnded_; }
    bool SessionEnded() const { return sessionEnded_; }
    // Inside FormCreate.
    bool Creating() const { return creating_; }
    // The texts the window was built with.
    const MainWindowTexts& Texts() const { return texts_; }
    MainWindowHandlers* Handlers() const { return handlers_; }
    EventLog& Log() const { return *log_; }
    // Lets a test double follow either timing; no toolkit of a real platform changes it.
    void SetSessionEndTimingForTesting(SessionEndTiming timing) { timing_ = timing; }
    // What a session end keeps, kept now, once, and nothing more: no window is touched and
    // the loop is left as it is (the display is gone, the process ends right after).
    void KeepWhatTheSessionEndKeeps(SessionEndCause cause = SessionEndCause::SessionEnd);

private:
    enum class Deferred { Nothing, Close, SessionEnd };
    enum class WindowState { None, Open, Closed };

    // Marks one handler as running for as long as it lives.
    class Running {
    public:
        explicit Running(ToolkitBase& toolkit) : toolkit_(toolkit) { ++toolkit_.depth_; }
        ~Running() { --toolkit_.depth_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        ToolkitBase& toolkit_;
    };

    bool InsideAHandler() const { return depth_ > 0; }
    // Holds a close or a session end until the outermost handler has returned; a session end
    // outranks a close.
    void Defer(Deferred what);
    // Outside every handler: carries out what was deferred, once.
    void RunDeferred();
    bool RunCloseSequence();
    void ShowError(const std::string& message);
    void MarkWindowEnded(WindowEnd how);
    void EndLoop();

    SessionEndTiming timing_;
    std::string title_;
    EventLog* log_ = &DiscardedEventLog::Instance();
    std::mt19937 random_;
    MainWindowTexts texts_;
    MainWindowHandlers* handlers_ = nullptr;
    WindowState window_ = WindowState::None;
    bool boxOpen_ = false;
    bool creating_ = false;
    bool sessionEnded_ = false;
    bool loopEnded_ = false;
    int depth_ = 0;
    Deferred deferred_ = Deferred::Nothing;
    SessionEndCause deferredCause_ = SessionEndCause::SessionEnd;  // of a deferred session end
};

}  // namespace tessarin
