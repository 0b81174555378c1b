#pragma once
// What a wait of the Linux layer does between its slices: it handles the window's pending
// messages, so that the window repaints and answers, and it gives up once a close, a
// termination request or the session's end is pending. Without a toolkit (a test, a bench,
// a program without a window) it only waits.
#include <chrono>

#include "platform/toolkit.h"

namespace tessarin::linux_platform {

class WaitPump {
public:
    // Short enough that the window answers well within 100 ms.
    static constexpr std::chrono::milliseconds kSlice{10};

    WaitPump() = default;
    explicit WaitPump(Toolkit& toolkit) : toolkit_(&toolkit) {}

    // Handles what is pending; false when the wait is to end now.
    bool KeepWaiting() const {
        if (toolkit_ == nullptr) return true;
        if (toolkit_->CloseRequested()) return false;
        toolkit_->ProcessMessages();
        return !toolkit_->CloseRequested();
    }

    // A close is pending or done: nothing new is to start.
    bool Closing() const { return toolkit_ != nullptr && toolkit_->CloseRequested(); }

private:
    Toolkit* toolkit_ = nullptr;
};

}  // namespace tessarin::linux_platform
