#pragma once
// The log on a standard stream: each line as UTF-8 with a time stamp in front (ISO 8601,
// local time with its offset from UTC), or, when the stream is systemd's journal, which stamps
// every line itself, with the line's syslog priority in front instead ("<4>", which the journal
// takes off and keeps as the line's priority). Lines below the log's level are dropped. Both
// programs use it: the headless one on standard output, the window program on standard error.
//
// Writing never waits: a reader that is slow or gone (a full pipe, `| head`, a stopped
// terminal, a full disk) costs lines, never the monitor's time. A line that cannot be written
// at once is dropped and counted; the first line that can be written again is preceded by one
// that says how many were lost. A line the stream took only in part is finished before
// anything else is written, so lines are never cut or mixed. The program must ignore SIGPIPE
// (IgnoreBrokenPipes), or a reader that went away ends it at the next line.
#include <cstddef>
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/event_log.h"

namespace tessarin::linux_platform {

// "2026-12-24T07:05:09+01:00 " for that local time and offset (seconds east of UTC).
std::string IsoTimeStamp(const std::tm& local, long utcOffsetSeconds);

// One line as written: the time stamp, or the priority prefix when `journal`, the text in UTF-8
// with every control character (a line break in a server's answer, say) made a blank, and the
// line end.
std::string FormatLogLine(const std::string& text, LogLevel level, const std::tm& local,
                          long utcOffsetSeconds, bool journal);

// The line that tells how many lines were dropped before it.
std::string DroppedLinesNote(std::size_t dropped);

// Whether the descriptor is the stream that systemd's JOURNAL_STREAM ("device:inode") names.
// A child that inherited the variable but writes elsewhere is not writing to the journal.
bool IsJournalStream(int descriptor, const char* journalStream);

class StreamEventLog : public EventLog {
public:
    // Writes to `descriptor`, which stays open for the log's life; it is not closed here, and
    // its flags are left alone (other processes may share it).
    explicit StreamEventLog(int descriptor);
    ~StreamEventLog() override;
    StreamEventLog(const StreamEventLog&) = delete;
    StreamEventLog& operator=(const StreamEventLog&) = delete;

    using EventLog::Write;
    void Write(const std::string& line, LogLevel level) override;
    // A line that is UTF-8 already and not the program's own (the toolkit's warnings), written
    // as it is with its line end, on the same terms. May be called from any thread.
    void WriteForeignLine(const std::string& utf8Text, LogLevel level);

    // Lines below `lowest` are dropped from now on (they are not counted as lost); Info until set.
    void SetLowestLevel(LogLevel lowest) { lowest_.store(lowest); }

private:
    enum class Medium {
        Socket,      // the journal's stream: send without waiting and without SIGPIPE
        OwnOpening,  // a pipe or terminal opened anew without waiting, for this log alone
        Polled,      // a pipe that could not be opened anew: written when it has room
        File,        // a regular file (or anything else): writes do not wait for a reader
    };

    void Emit(const std::string& line);
    // Writes out the rest of a line taken in part and then the note of dropped lines.
    // Answers whether the way is clear for a new line.
    bool Flush();
    // Writes what the stream takes now, without waiting; answers the bytes written.
    std::size_t WriteNow(const char* data, std::size_t size);

    int descriptor_;
    int own_ = -1;
    Medium medium_ = Medium::File;
    bool journal_;
    std::atomic<LogLevel> lowest_{LogLevel::Info};  // read by the toolkit's threads too
    std::string pending_;
    std::size_t dropped_ = 0;
    // The toolkit's warnings may come from its own threads.
    std::mutex mutex_;
};

}  // namespace tessarin::linux_platform
