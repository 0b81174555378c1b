// The stream log: its line format (time stamp, journal, UTF-8), the journal's stream told
// apart, and a reader that does not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <string>

#include "platform/linux/stream_event_log.h"
#include "platform/linux/termination_signals.h"

namespace tessarin {
namespace {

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
