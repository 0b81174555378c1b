// The console toolkit's loop on real descriptors and the real clock (short intervals): errors,
// read notices, waits, messages of a window gone, and the dates and times of the locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console_toolkit.h"
#include "platform/sockets.h"

namespace tessarin {
namespace {

class RecordedLog : public EventLog {
public:
    using EventLog::Write;
    void Write(const std::string& line, LogLevel) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

struct Pipe {
    Pipe() {
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
    }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Signal() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
    void Drain() {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
    }
    int fds[2];
};

// Handlers that count ticks and throw where a test says so.
struct Handlers : MainWindowHandlers {
    void FormCreate(MainView& v) override {
        view = &v;
        v.SetTimerInterval(5);
        v.SetTimerEnabled(true);
        if (createThrows) throw std::runtime_error("'x' is not a valid integer value");
    }
    void FormShow() override {}
    void FormClose() override { ++closes; }
    void OnTimer() override {
        ++ticks;
        if (onTimer) onTimer();
    }
    void OnPingButton() override {}
    void OnHistoryMenu() override {}
    void SessionEnding(SessionEndCause) override { ++sessionEnds; }

    MainView* view = nullptr;
    bool createThrows = false;
    int ticks = 0;
    int closes = 0;
    int sessionEnds = 0;
    std::function<void()> onTimer;
};

TEST(ConsoleToolkit, AnErrorIsLoggedAndTheLoopGoesOnUntilTheTerminationSignal) {
    RecordedLog log;
    console::ConsoleToolkit toolkit(log);
    Pipe signal;
    toolkit.EndSessionWhenReadable(signal.fds[0], [&] { signal.Drain(); });
    Handlers handlers;
    handlers.createThrows = true;
    handlers.onTimer = [&] {
        if (handlers.ticks == 2) throw std::runtime_error("SERVER.TXT: Permission denied");
        if (handlers.ticks == 4) signal.Signal();
    };
    toolkit.CreateMainWindow(handlers, {});
    toolkit.ShowMessage("Internet Tessarin V2.0 wird bereits ausgef\xFChrt");
    toolkit.Run();  // returns once the signal has ended the session
    toolkit.DestroyMainWindow();

    EXPECT_GE(handlers.ticks, 4);
    EXPECT_EQ(handlers.sessionEnds, 1);  // the configuration is saved once
    EXPECT_EQ(handlers.closes, 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"'x' is not a valid integer value",
                                                   "Internet Tessarin V2.0 wird bereits ausgef\xFChrt",
                                                   "SERVER.TXT: Permission denied"}));
}

TEST(ConsoleToolkit, AReadableDescriptorIsOneMessageUntilItIsRearmed) {
    RecordedLog log;
    console::ConsoleToolkit toolkit(log);
    Pipe data;
    std::vector<Message> received;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message& m) { received.push_back(m); });
    toolkit.WatchReadable(data.fds[0], window, kWmUser + 2);
    toolkit.ProcessMessages();
    EXPECT_TRUE(received.empty());

    data.Signal();
    data.Signal();
    for (int i = 0; i < 3; ++i) toolkit.ProcessMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg, kWmUser + 2);
    EXPECT_EQ(received[0].wParam, static_cast<std::uintptr_t>(data.fds[0]));
    EXPECT_EQ(received[0].lParam, kFdRead);

    data.Drain();
    toolkit.Rearm(data.fds[0]);
    toolkit.ProcessMessages();
    EXPECT_EQ(received.size(), 2u);  // the second byte, still there

    data.Drain();
    toolkit.Rearm(data.fds[0]);
    data.Signal();
    toolkit.Unwatch(data.fds[0]);
    toolkit.ProcessMessages();
    EXPECT_EQ(received.size(), 2u);
}

TEST(ConsoleToolkit, AWaitHandlesWhatComesUntilItsEndOrTheSessionsEnd) {
    RecordedLog log;
    console::ConsoleToolkit toolkit(log);
    Pipe signal;
    toolkit.EndSessionWhenReadable(signal.fds[0], [&] { signal.Drain(); });
    Handlers handlers;  // a tick every 5 ms
    toolkit.CreateMainWindow(handlers, {});
    Pipe data;
    std::vector<Message> received;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message& m) { received.push_back(m); });
    toolkit.WatchReadable(data.fds[0], window, kWmUser + 2);
    data.Signal();

    auto start = std::chrono::steady_clock::now();
    toolkit.WaitForMessages(40);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_GE(handlers.ticks, 2);  // the ticks that fell due in it ran

    // The session ends in the middle of a long wait: the wait ends with it.
    handlers.onTimer = [&] { signal.Signal(); };
    start = std::chrono::steady_clock::now();
    toolkit.WaitForMessages(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(handlers.sessionEnds, 1);
    toolkit.DestroyMainWindow();
}

TEST(ConsoleToolkit, MessagesForADeallocatedWindowAreDropped) {
    RecordedLog log;
    console::ConsoleToolkit toolkit(log);
    int delivered = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++delivered; });
    EXPECT_TRUE(toolkit.PostMessage(window, kWmUser, 0, 0));
    EXPECT_TRUE(toolkit.PostMessage(window, kWmUser, 0, 0));
    toolkit.DeallocateHWnd(window);
    EXPECT_FALSE(toolkit.PostMessage(window, kWmUser, 0, 0));
    toolkit.ProcessMessages();
    EXPECT_EQ(delivered, 0);
}

// The texts the window program shows in the same locale (tests/gui holds them against Qt),
// whether or not the C library has the locale installed: LC_ALL over LC_TIME over LANG.
TEST(ConsoleToolkit, DatesAndTimesAreTheWindowProgramsForTheLocale) {
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* date;
        const char* time;
    } rows[] = {
        {"C", "", "", "24 12 2026", "09:30:15"},
        {"", "", "C.UTF-8", "24 12 2026", "09:30:15"},
        {"", "", "", "24 12 2026", "09:30:15"},
        {"", "", "en_US.UTF-8", "12/24/2026", "9:30:15 AM"},
        {"", "en_GB.UTF-8", "en_US.UTF-8", "24/12/2026", "09:30:15"},
        {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "24.12.2026", "09:30:15"},
        {"", "fr_FR.UTF-8", "", "24/12/2026", "09:30:15"},
        {"", "", "de_LU@euro", "24.12.2026", "09:30:15"},
    };
    const char* const names[] = {"LC_ALL", "LC_TIME", "LANG"};
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : names) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    }
    for (const auto& row : rows) {
        const char* const values[] = {row.lcAll, row.lcTime, row.lang};
        for (int i = 0; i < 3; ++i) setenv(names[i], values[i], 1);
        RecordedLog log;
        console::ConsoleToolkit toolkit(log);
        EXPECT_EQ(toolkit.DateToStr(DateValue{2026, 12, 24}), row.date) << row.lcAll << row.lcTime << row.lang;
        EXPECT_EQ(toolkit.TimeToStr(TimeValue{9, 30, 15, 0}), row.time) << row.lcAll << row.lcTime << row.lang;
    }
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : saved) setenv(name, value.c_str(), 1);
}

}  // namespace
}  // namespace tessarin
