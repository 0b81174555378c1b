#pragma once
// `tessarin history` (and `tessarind history`, the same code): the line's record for a range,
// per step, as text, CSV or JSON, or as an SVG picture. Runs without starting the monitor or
// the single-instance guard, and reads the file read-only, so it may run beside the program.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/utc_clock.h"
#include "record/local_time.h"
#include "record/summary.h"

namespace tessarin {

// Whether the command line asks for the history command: `history` as its first argument.
bool IsHistoryCommand(const std::vector<std::string>& arguments);

enum class HistoryFormat { Text, Csv, Json };

struct HistoryOptions {
    std::int64_t since = 0, until = 0;
    SummaryStep step = SummaryStep::Hour;
    HistoryFormat format = HistoryFormat::Text;
    std::string picture;     // --picture FILE.svg; empty for the summary
    std::string configFile;  // --config PATH; empty for the usual place
    bool help = false;
};

// Parses the arguments after `history`. A time is a date ("2025-05-20"), a date and a time
// ("2025-05-20 14:00", "2025-05-20T14:00:30"), local, or an age back from now ("24h", "7d").
// A date alone given to --until means the end of that day. Answers false with `error` set.
bool ParseHistoryOptions(const std::vector<std::string>& arguments, std::int64_t now, const TimeZone& zone,
                         HistoryOptions& options, std::string& error);

std::string HistoryUsageText(const std::string& program);

struct HistoryOutput {
    int exitCode = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// `arguments` are the command line's after the program's name (the first is `history`).
HistoryOutput RunHistoryCommand(const std::vector<std::string>& arguments, const std::string& program,
                                Kernel& kernel, Files& files, UtcClock& clock, const TimeZone& zone);

// The same with the machine's clock and time zone, written to standard output and standard
// error; answers the exit code. What the three programs' mains call.
int RunHistoryCommandOnStdio(const std::vector<std::string>& arguments, const std::string& program,
                             Kernel& kernel, Files& files);

}  // namespace tessarin
