#pragma once
// The log as tests read it: every line written, in order.
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace tessarin::sim {

class SimEventLog : public EventLog {
public:
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

}  // namespace tessarin::sim
