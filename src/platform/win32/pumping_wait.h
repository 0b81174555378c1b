#pragma once
// Runs a blocking system call (a dial, an upload, an echo request) on a helper thread while
// this thread keeps dispatching its window messages, so the window stays alive during the
// wait. The call must not touch windows itself.
#include <chrono>
#include <functional>

namespace tessarin::win32 {

// Returns once the call has returned.
void RunWhilePumping(const std::function<void()>& call);

// For a call that a close can cut short. Once `stopRequested` answers true (asked after every
// batch of messages; the loop's end counts as asked), `stop` runs, once, on this thread: for
// WinINet it closes the handles the call waits on, which makes it fail at once. The call then
// gets `grace` to return. True when it returned; false when it was still running after that
// and was left to end on its own (Wine's WinINet, for one, keeps waiting for the server on a
// closed handle). Then the caller goes on at once, so the call must own everything it touches
// (by value or shared pointer) and clean up after itself.
bool RunWhilePumping(std::function<void()> call, const std::function<bool()>& stopRequested,
                     const std::function<void()>& stop, std::chrono::milliseconds grace);

}  // namespace tessarin::win32
