#pragma once
// Runs a blocking system call (a dial, an upload, an echo request) on a helper thread while
// this thread keeps dispatching its window messages, so the window stays alive during the
// wait. The call must not touch windows itself; it returns before this does.
#include <functional>

namespace tessarin::win32 {

void RunWhilePumping(const std::function<void()>& call);

// The same, for a call that can be made to return early: once `stopRequested` answers true
// (asked after every batch of messages; the loop's end counts as asked), `stop` runs, once,
// on this thread, and the wait goes on until the call has returned. For WinINet, `stop`
// closes the handles the call waits on: the call then fails at once.
void RunWhilePumping(const std::function<void()>& call, const std::function<bool()>& stopRequested,
                     const std::function<void()>& stop);

}  // namespace tessarin::win32
