// The pumping wait under Wine: the window's messages are handled while a blocking call runs on
// its helper thread, and what the call throws comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win32/pumping_wait.h"
#include "platform/win32/win32_toolkit.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

TEST(Toolkit, MessagesAreHandledWhileABlockingCallWaits) {
    Win32Toolkit toolkit;
    int handled = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++handled; });
    toolkit.PostMessage(window, kWmUser + 1, 0, 0);
    int handledDuringCall = -1;
    RunWhilePumping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handledDuringCall = handled;
    });
    EXPECT_EQ(handledDuringCall, 1);
    EXPECT_THROW(RunWhilePumping([] { throw std::runtime_error("x"); }), std::runtime_error);
    toolkit.DeallocateHWnd(window);
}

}  // namespace
}  // namespace tessarin::win32
