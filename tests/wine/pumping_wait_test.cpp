// The pumping wait under Wine: the window's messages are handled while a blocking call runs on
// its helper thread, and what the call throws comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32/pumping_wait.h"
#include "platform/win32/win32_toolkit.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

TEST(Toolkit, MessagesAreHandledWhileABlockingCallWaits) {
    Win32Toolkit toolkit;
    std::atomic<int> handled = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++handled; });
    toolkit.PostMessage(window, kWmUser + 1, 0, 0);
    int handledDuringCall = -1;
    // The call waits for the message to be handled (bounded, so a wait that does not pump
    // fails instead of hanging).
    RunWhilePumping([&] {
        for (int i = 0; i < 1000 && handled == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        handledDuringCall = handled;
    });
    EXPECT_EQ(handledDuringCall, 1);
    EXPECT_THROW(RunWhilePumping([] { throw std::runtime_error("x"); }), std::runtime_error);
    toolkit.DeallocateHWnd(window);
}

}  // namespace
}  // namespace tessarin::win32
