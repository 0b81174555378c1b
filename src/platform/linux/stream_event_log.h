#pragma once
// The log on a standard stream: each line as UTF-8 with a time stamp in front (ISO 8601,
// local time with its offset from UTC), or without one when the stream is systemd's journal,
// which stamps every line itself. Both programs use it: the headless one on standard output,
// the window program on standard error.
#include <ctime>
#include <string>

#include "platform/event_log.h"

namespace tessarin::linux_platform {

// Windows-1252 bytes as UTF-8; the five bytes the code page leaves undefined become U+FFFD.
std::string Cp1252ToUtf8(const std::string& bytes);

// "2026-12-24T07:05:09+01:00 " for that local time and offset (seconds east of UTC).
std::string IsoTimeStamp(const std::tm& local, long utcOffsetSeconds);

// One line as written: the time stamp unless `journal`, the text in UTF-8 with every control
// character (a line break in a server's answer, say) made a blank, and the line end.
std::string FormatLogLine(const std::string& text, const std::tm& local, long utcOffsetSeconds,
                          bool journal);

// Whether the descriptor is the stream that systemd's JOURNAL_STREAM ("device:inode") names.
// A child that inherited the variable but writes elsewhere is not writing to the journal.
bool IsJournalStream(int descriptor, const char* journalStream);

class StreamEventLog : public EventLog {
public:
    // Writes to `descriptor`, which stays open for the log's life; it is not closed here.
    explicit StreamEventLog(int descriptor);
    void Write(const std::string& line) override;

private:
    int descriptor_;
    bool journal_;
    bool socket_ = false;
};

}  // namespace tessarin::linux_platform
