#pragma once
// The GUI toolkit: the application object with its title and message loop, message pumping,
// hidden windows that receive messages, the simple message box, date and time texts in the
// user's formats, and the pseudo-random generator. All on the one thread. Every toolkit derives
// from ToolkitBase (toolkit_base.h), which holds the rules they share.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/datetime.h"
#include "platform/main_view.h"
#include "platform/win_types.h"

namespace tessarin {

using WindowProcedure = std::function<void(Message&)>;

// Announces readable descriptors as messages to hidden windows, on the loop's thread. After a
// notice the descriptor is not watched again until Rearm: one notice per datagram read.
class ReadNotifier {
public:
    virtual ~ReadNotifier() = default;
    // Posts `msg` with wParam = descriptor and lParam = 1 (FD_READ) to `window`.
    virtual void WatchReadable(std::intptr_t descriptor, WindowHandle window, std::uint32_t msg) = 0;
    virtual void Rearm(std::intptr_t descriptor) = 0;
    virtual void Unwatch(std::intptr_t descriptor) = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Until set, the title is the executable's file name without its extension.
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string Title() const = 0;

    // The text and one OK button, captioned with the title; returns once it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // In a second start: the running copy's main window comes to the front (un-minimised,
    // shown on the current desktop, raised and active). Nothing happens when no running copy
    // has a window to show.
    virtual void BringRunningCopyForward() = 0;

    // Handles every message that is pending, then returns. A handler may run inside another
    // one this way; a close, a termination request or the session's end that arrives while a
    // handler runs is deferred until the outermost one has returned, then carried out once.
    virtual void ProcessMessages() = 0;
    // A pause of `milliseconds` in which messages are handled as they come, the thread asleep
    // between them: what is pending first, as ProcessMessages, then one wait for the next
    // message or the pause's end, and so on. Ends early, or at once, while a close is pending.
    virtual void WaitForMessages(std::uint32_t milliseconds) = 0;
    // True from the moment such a close or end is pending until the window stays open after
    // all (a failed save the user did not close anyway), and for good once it went through:
    // every wait ends at once and nothing new (a tick, a renewal, a ping, an upload) starts.
    virtual bool CloseRequested() const = 0;

    // The hidden application window (the parent of system dialogs).
    virtual WindowHandle ApplicationHandle() const = 0;

    // A hidden window whose every message goes to `procedure`, until it is deallocated;
    // messages still queued for it then are dropped.
    virtual WindowHandle AllocateHWnd(WindowProcedure procedure) = 0;
    virtual void DeallocateHWnd(WindowHandle window) = 0;
    // Queues a message for the window; false for a window that does not exist.
    virtual bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                             std::intptr_t lParam) = 0;

    // The user's short date format and long time format (hours, minutes, seconds; no zone).
    virtual std::string DateToStr(const DateValue& date) const = 0;
    virtual std::string TimeToStr(const TimeValue& time) const = 0;

    virtual void Randomize() = 0;
    // Uniform in 0 .. range - 1; 0 when range is 0.
    virtual std::uint32_t Random(std::uint32_t range) = 0;

    // Builds the main window and its controls with `texts`, runs FormCreate, shows the window
    // and runs FormShow. `handlers` must outlive the window; the texts are copied.
    virtual void CreateMainWindow(MainWindowHandlers& handlers, const MainWindowTexts& texts) = 0;
    // The message loop: returns once the main window has closed or the session has ended.
    virtual void Run() = 0;
    virtual void DestroyMainWindow() = 0;
};

}  // namespace tessarin
