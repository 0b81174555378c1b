#pragma once
// The log as tests read it: every line written, in order; or only their count, for a run
// long enough that keeping them all would be the only thing that grows.
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace tessarin::sim {

class SimEventLog : public EventLog {
public:
    void Write(const std::string& line) override {
        ++written;
        if (keep) lines.push_back(line);
    }
    std::vector<std::string> lines;
    std::size_t written = 0;
    bool keep = true;
};

}  // namespace tessarin::sim
