#pragma once
// The program's log: one line per event the user would want to read back later (a caption
// or status change, an error box's message, an upload's outcome, a burst's tally). Lines are
// bytes in Windows-1252, as every text of the core, without a line end; the implementation
// adds the time stamp, the encoding and the line end its medium needs.
//
// Each line has a level, the syslog priority it carries in the journal: errors (a box's
// message, a failed save, upload or dial), warnings (a lost connection, loss in a burst), the
// state changes and summaries an operator reads back (info, the default), and what happens
// every second or with every ping (debug). A log may drop lines below a level it was given.
#include <string>

namespace tessarin {

enum class LogLevel { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// "error", "warning", "info", "debug" as given to --log-level; false for anything else.
bool ParseLogLevel(const std::string& text, LogLevel& level);

class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void Write(const std::string& line, LogLevel level) = 0;
    void Write(const std::string& line) { Write(line, LogLevel::Info); }
};

// A log that keeps nothing: the bundle's default, for a front end that has no log yet.
class DiscardedEventLog : public EventLog {
public:
    using EventLog::Write;
    void Write(const std::string&, LogLevel) override {}
    static EventLog& Instance() {
        static DiscardedEventLog log;
        return log;
    }
};

inline bool ParseLogLevel(const std::string& text, LogLevel& level) {
    static constexpr struct {
        const char* name;
        LogLevel level;
    } kLevels[] = {{"error", LogLevel::Error}, {"warning", LogLevel::Warning}, {"info", LogLevel::Info},
                   {"debug", LogLevel::Debug}};
    for (const auto& entry : kLevels) {
        if (text == entry.name) {
            level = entry.level;
            return true;
        }
    }
    return false;
}

}  // namespace tessarin
