#pragma once
// Runs a blocking system call (a dial, an upload, an echo request) on a helper thread while
// this thread keeps dispatching its window messages, so the window stays alive during the
// wait. The call must not touch windows itself; it returns before this does.
#include <functional>

namespace tessarin::win32 {

void RunWhilePumping(const std::function<void()>& call);

}  // namespace tessarin::win32
