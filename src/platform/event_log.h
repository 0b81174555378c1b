#pragma once
// The program's log: one line per event the user would want to read back later (a caption
// or status change, an error box's message, an upload's outcome, a burst's tally). Lines are
// bytes in Windows-1252, as every text of the core, without a line end; the implementation
// adds the time stamp, the encoding and the line end its medium needs.
#include <string>

namespace tessarin {

class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void Write(const std::string& line) = 0;
};

// A log that keeps nothing: the bundle's default, for a front end that has no log yet.
class DiscardedEventLog : public EventLog {
public:
    void Write(const std::string&) override {}
    static EventLog& Instance() {
        static DiscardedEventLog log;
        return log;
    }
};

}  // namespace tessarin
