// The Win32 toolkit under Wine: hidden windows and their posted messages, a wait that handles
// what comes meanwhile, and the user's date and time formats.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_toolkit.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

TEST(Toolkit, PostedMessagesReachTheirWindowAndDieWithIt) {
    Win32Toolkit toolkit;
    std::vector<std::uint32_t> first, second;
    const WindowHandle a = toolkit.AllocateHWnd([&](Message& m) { first.push_back(m.msg); });
    const WindowHandle b = toolkit.AllocateHWnd([&](Message& m) { second.push_back(m.msg); });
    EXPECT_TRUE(toolkit.PostMessage(a, kWmUser + 1, 0, 0));
    EXPECT_TRUE(toolkit.PostMessage(b, kWmUser + 2, 0, 0));
    toolkit.DeallocateHWnd(b);
    EXPECT_FALSE(toolkit.PostMessage(b, kWmUser + 3, 0, 0));
    toolkit.ProcessMessages();
    EXPECT_EQ(first, std::vector<std::uint32_t>{kWmUser + 1});
    EXPECT_TRUE(second.empty());
    toolkit.DeallocateHWnd(a);
}

TEST(Toolkit, AWaitHandlesWhatComesMeanwhileAndLastsItsPause) {
    Win32Toolkit toolkit;
    int handled = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++handled; });
    std::thread poster([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::PostMessageA(reinterpret_cast<HWND>(window), kWmUser + 1, 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    toolkit.WaitForMessages(200);
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_EQ(handled, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    toolkit.DeallocateHWnd(window);
}

TEST(Toolkit, DatesAndTimesInTheUsersFormat) {
    Win32Toolkit toolkit;
    const std::string date = toolkit.DateToStr(DateValue{1899, 12, 30});
    EXPECT_NE(date.find("1899"), std::string::npos) << date;
    EXPECT_NE(date.find("30"), std::string::npos) << date;
    const std::string time = toolkit.TimeToStr(TimeValue{13, 5, 9, 0});
    EXPECT_NE(time.find("05"), std::string::npos) << time;
    EXPECT_NE(time.find("09"), std::string::npos) << time;
    EXPECT_EQ(toolkit.Title(), "win32_layer_tests");
}

}  // namespace
}  // namespace tessarin::win32
