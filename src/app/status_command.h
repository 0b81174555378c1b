#pragma once
// `tessarind status` and `tessarin status` (the same code): what the running copy last knew of
// the line, from the status file it keeps current in its runtime folder. The exit code tells it
// as `systemctl is-active` style tools do: 0 connected, 1 not connected, 3 no copy runs (what
// the last one knew is still told), 4 nothing can be told (a file that cannot be read).
#include <string>
#include <vector>

#include "record/line_status.h"
#include "record/local_time.h"

namespace tessarin {

// What was found outside: the file (`present` false when there is none; `problem` when it is
// there and cannot be read) and whether the copy that keeps it runs.
struct StatusFound {
    bool present = false;
    std::string text;
    std::string problem;
    bool running = false;
};

struct StatusOutput {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// `arguments` are those after `status`: none, or --help.
StatusOutput RunStatusCommand(const std::vector<std::string>& arguments, const std::string& program,
                              const StatusFound& found, const TimeZone& zone);

std::string StatusUsageText(const std::string& program);

// The command on the process's standard streams, in the machine's time zone; `arguments` are
// the whole command line's (`status` first). Answers the exit code.
int RunStatusCommandOnStdio(const std::vector<std::string>& arguments, const std::string& program,
                            const StatusFound& found);

}  // namespace tessarin
