#include "app/status_command.h"

#include <cstdio>

#include "app/command_line.h"
#include "record/line_status.h"

namespace tessarin {

std::string StatusUsageText(const std::string& program) {
    return "Usage: " + program + " status\n"
           "Prints what the running copy last knew: connected or not and since when, the address,\n"
           "the last upload and its outcome, the loss of the last hour.\n"
           "Exit code: 0 connected, 1 not connected, 3 no copy runs, 4 the state cannot be read.\n";
}

StatusOutput RunStatusCommand(const std::vector<std::string>& arguments, const std::string& program,
                              const StatusFound& found, const TimeZone& zone) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        return {0, StatusUsageText(program), {}};
    }
    if (!arguments.empty()) {
        return {kUsageExitCode, {}, program + " status: unexpected argument '" + arguments[0] + "'\n"};
    }
    if (!found.problem.empty()) {
        return {kStatusUnknown, {}, program + " status: cannot read the state: " + found.problem + "\n"};
    }
    if (!found.present) {
        if (found.running) return {kStatusUnknown, {}, program + " status: the running copy has not told its state yet\n"};
        return {kStatusNotRunning, program + " is not running\n", {}};
    }
    LineStatus status;
    if (!ParseStatusFile(found.text, status)) {
        return {kStatusUnknown, {}, program + " status: the status file holds no state\n"};
    }
    const std::string text = StatusReportText(status, program, found.running, zone);
    if (!found.running) return {kStatusNotRunning, text, {}};
    return {status.connected ? kStatusConnected : kStatusNotConnected, text, {}};
}

int RunStatusCommandOnStdio(const std::vector<std::string>& arguments, const std::string& program,
                            const StatusFound& found) {
    const SystemTimeZone zone;
    const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
    const StatusOutput output = RunStatusCommand(rest, program, found, zone);
    std::fputs(output.out.c_str(), stdout);
    std::fputs(output.err.c_str(), stderr);
    std::fflush(stdout);
    return output.exitCode;
}

}  // namespace tessarin
