#pragma once
// The log as tests read it: every line written, in order; or only their count, for a run
// long enough that keeping them all would be the only thing that grows. Each line's level is
// kept beside it.
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace tessarin::sim {

class SimEventLog : public EventLog {
public:
    using EventLog::Write;
    void Write(const std::string& line, LogLevel level) override {
        ++written;
        if (!keep) return;
        lines.push_back(line);
        levels.push_back(level);
    }
    // The level of the line written at `lines`' same index.
    LogLevel LevelOf(const std::string& line) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line) return levels[i];
        }
        return LogLevel::Debug;
    }
    std::vector<std::string> lines;
    std::vector<LogLevel> levels;
    std::size_t written = 0;
    bool keep = true;
};

}  // namespace tessarin::sim
