// The console toolkit's loop on real descriptors and the real clock (short intervals), and
// the stream log's line format: time stamp, journal, UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console_toolkit.h"
#include "platform/linux/stream_event_log.h"
#include "platform/linux/termination_signals.h"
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

std::tm Moment() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

TEST(StreamEventLog, ALineIsItsTimeStampOrItsPriorityAndItsTextInUtf8) {
    const struct {
        const char* text;
        LogLevel level;
        long offset;
        bool journal;
        const char* line;
    } rows[] = {
        {"Internetconnection found", LogLevel::Info, 3600, false, "2026-12-24T07:05:09+01:00 Internetconnection found\n"},
        {"IP :  10.0.0.1", LogLevel::Info, 0, false, "2026-12-24T07:05:09+00:00 IP :  10.0.0.1\n"},
        {"x", LogLevel::Error, -(3 * 3600 + 30 * 60), false, "2026-12-24T07:05:09-03:30 x\n"},
        {"x", LogLevel::Debug, 5 * 3600 + 45 * 60, false, "2026-12-24T07:05:09+05:45 x\n"},
        {"Internetconnection found", LogLevel::Info, 3600, true, "<6>Internetconnection found\n"},
        {"Internetconnetion lost", LogLevel::Warning, 0, true, "<4>Internetconnetion lost\n"},
        {"unknown Error occured", LogLevel::Error, 0, true, "<3>unknown Error occured\n"},
        {"In: 12 Bytes", LogLevel::Debug, 0, true, "<7>In: 12 Bytes\n"},
        {"ausgef\xFChrt \x80", LogLevel::Info, 0, true, "<6>ausgef\xC3\xBChrt \xE2\x82\xAC\n"},
        {"two\r\nlines\x81", LogLevel::Info, 0, true, "<6>two  lines\xEF\xBF\xBD\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(linux_platform::FormatLogLine(row.text, row.level, Moment(), row.offset, row.journal), row.line)
            << row.text;
    }
}

TEST(StreamEventLog, OnlyTheStreamTheJournalNamesIsTheJournal) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct stat info {};
    ASSERT_EQ(fstat(pair[0], &info), 0);
    const std::string mine = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    EXPECT_TRUE(linux_platform::IsJournalStream(pair[0], mine.c_str()));
    EXPECT_FALSE(linux_platform::IsJournalStream(pair[1], mine.c_str()));  // another inode
    EXPECT_FALSE(linux_platform::IsJournalStream(pair[0], nullptr));
    EXPECT_FALSE(linux_platform::IsJournalStream(pair[0], ""));
    EXPECT_FALSE(linux_platform::IsJournalStream(pair[0], "garbage"));

    // Written through the log: time stamp off, since the descriptor is the journal's.
    setenv("JOURNAL_STREAM", mine.c_str(), 1);
    linux_platform::StreamEventLog journal(pair[0]);
    unsetenv("JOURNAL_STREAM");
    linux_platform::StreamEventLog stamped(pair[0]);
    journal.Write("one");
    stamped.Write("two");
    char buffer[256];
    const ssize_t n = read(pair[1], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const std::string written(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(written.substr(0, 7), "<6>one\n");
    EXPECT_EQ(written.size(), 7 + 26 + 4u) << written;  // "YYYY-MM-DDTHH:MM:SS+HH:MM two\n"
    EXPECT_EQ(written[7 + 10], 'T');
    EXPECT_EQ(written.substr(written.size() - 4), "two\n");
    close(pair[0]);
    close(pair[1]);
}

TEST(StreamEventLog, LinesBelowTheLowestLevelAreDroppedOnEveryMedium) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct stat info {};
    ASSERT_EQ(fstat(pair[0], &info), 0);
    const std::string mine = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    for (const bool journal : {true, false}) {
        if (journal) setenv("JOURNAL_STREAM", mine.c_str(), 1);
        linux_platform::StreamEventLog log(pair[0]);
        unsetenv("JOURNAL_STREAM");
        // The default keeps info and above.
        log.Write("a debug line", LogLevel::Debug);
        log.Write("an info line");
        log.SetLowestLevel(LogLevel::Warning);
        log.Write("a second info line", LogLevel::Info);
        log.Write("a warning", LogLevel::Warning);
        log.WriteForeignLine("a foreign info line", LogLevel::Info);
        log.WriteForeignLine("a foreign error", LogLevel::Error);
        log.SetLowestLevel(LogLevel::Debug);
        log.Write("a debug line again", LogLevel::Debug);
        char buffer[1024];
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        const std::string written(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(written.find("a debug line\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("info line"), written.rfind("an info line") + 3) << written;
        EXPECT_EQ(written.find("second info"), std::string::npos) << written;
        EXPECT_EQ(written.find("foreign info"), std::string::npos) << written;
        EXPECT_NE(written.find("a warning\n"), std::string::npos) << written;
        EXPECT_NE(written.find("a debug line again\n"), std::string::npos) << written;
        EXPECT_NE(written.find(journal ? "<3>a foreign error\n" : "\na foreign error\n"), std::string::npos) << written;
    }
    close(pair[0]);
    close(pair[1]);
}

// Reads what the descriptor holds now, without waiting.
std::string ReadAvailable(int fd) {
    std::string all;
    char buffer[65536];
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1) return all;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// A log whose reader does not read: the writes come back at once, what the stream cannot take
// is dropped, and once it takes lines again the first one says how many were lost. Lines are
// never cut, also where the stream takes a line in part (a socket).
TEST(StreamEventLog, AReaderThatDoesNotReadCostsLinesNotTime) {
    linux_platform::IgnoreBrokenPipes();
    const std::regex whole(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )"
                           R"((line (\d+) x+|\((\d+) log lines? dropped: the output did not take them\))$)");
    for (const bool socket : {false, true}) {
        int ends[2];
        ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        const int flagsBefore = fcntl(ends[1], F_GETFL);
        std::size_t written = 0;
        {
            linux_platform::StreamEventLog log(ends[1]);
            // The open file the shell shares is left as it was.
            EXPECT_EQ(fcntl(ends[1], F_GETFL), flagsBefore);
            // Far more than the pipe or the socket holds; the lengths vary, so some line meets
            // the end of the room in its middle.
            for (; written < 3000; ++written) log.Write("line " + std::to_string(written) + " " + std::string(100 + written % 233, 'x'));
            std::string first = ReadAvailable(ends[0]);
            log.Write("line " + std::to_string(written++) + " " + std::string(10, 'x'));
            const std::string all = first + ReadAvailable(ends[0]);

            std::istringstream lines(all);
            std::string line;
            std::size_t arrived = 0;
            std::size_t dropped = 0;
            std::size_t notes = 0;
            std::string last;
            while (std::getline(lines, line)) {
                std::smatch parts;
                ASSERT_TRUE(std::regex_match(line, parts, whole)) << (socket ? "socket: " : "pipe: ") << line;
                if (parts[2].matched) {
                    ++arrived;
                } else {
                    dropped += std::stoul(parts[3]);
                    ++notes;
                }
                last = parts[1];
            }
            // A short note may find room where the longer lines did not: then more than one.
            EXPECT_GE(notes, 1u) << (socket ? "socket" : "pipe");
            EXPECT_EQ(arrived + dropped, written) << (socket ? "socket" : "pipe");
            EXPECT_EQ(last, "line 3000 xxxxxxxxxx");

            // The reader goes away: the lines are lost, the program is not.
            close(ends[0]);
            log.Write("nobody reads this");
        }
        close(ends[1]);
    }
}

}  // namespace
}  // namespace tessarin
