// The configuration reader on arbitrary bytes. A malformed number or address is reported as a
// problem and takes its default, which is a normal outcome; an exception escaping, a crash, a
// sanitizer report or a hang is a finding. Whatever the outcome, the state keeps its bounds (at
// most 256 targets in use, short texts of at most 16 characters). A state read, written and
// read again, must come back without problems, with the same settings, and write the same text
// again: the program writes its file at every close and reads it at the next start, so a loss
// or a drift would grow from run to run.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "persistence/config_file.h"
#include "platform/platform.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_network.h"
#include "platform/sim/sim_toolkit.h"
#include "base/errors.h"
#include "state/monitor_state.h"

namespace {

using namespace tessarin;
using fuzz::Quoted;

// The state the reader meets at program start: every setting at its built-in default, taken
// from the simulated machine's clock.
const MonitorState& StartState() {
    static const MonitorState state = [] {
        sim::SimFiles files;
        sim::SimKernel kernel;
        sim::SimToolkit toolkit(kernel);
        sim::SimInternet internet;
        sim::SimIpHelper ipHelper;
        sim::SimSockets sockets(toolkit);
        sim::SimIcmpLibrary icmpLibrary;
        Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary};
        MonitorState defaults;
        LoadDefaultSettings(defaults, platform);
        return defaults;
    }();
    return state;
}

void CheckBounds(const MonitorState& state, const std::string& input) {
    FUZZ_CHECK(state.PingTargetCount <= kPingTargetSlots,
               "PingTargetCount " + std::to_string(state.PingTargetCount) + " after " + Quoted(input));
    FUZZ_CHECK(state.TrafficSinceDate.size() <= kShortTextLength, Quoted(state.TrafficSinceDate));
    FUZZ_CHECK(state.TrafficSinceTime.size() <= kShortTextLength, Quoted(state.TrafficSinceTime));
}

// The first setting in which the two states differ, or nothing.
std::string FirstDifference(const MonitorState& a, const MonitorState& b) {
    if (a.ServerFileName != b.ServerFileName) return "ServerFileName";
    if (a.ISP_SystemeName != b.ISP_SystemeName) return "ISP_SystemeName";
    if (a.IntervalDuration != b.IntervalDuration) return "IntervalDuration";
    if (a.PingInterval != b.PingInterval) return "PingInterval";
    if (a.FTPServerAddress != b.FTPServerAddress) return "FTPServerAddress";
    if (a.FTPServerPort != b.FTPServerPort) return "FTPServerPort";
    if (a.FTP_UserName != b.FTP_UserName) return "FTP_UserName";
    if (a.FTP_Password != b.FTP_Password) return "FTP_Password";
    if (a.StatisticLines != b.StatisticLines) return "StatisticLines";
    if (a.OutgoingDatarate != b.OutgoingDatarate) return "OutgoingDatarate";
    if (a.IncomingDatarate != b.IncomingDatarate) return "IncomingDatarate";
    if (a.OutgoingTraffic != b.OutgoingTraffic) return "OutgoingTraffic";
    if (a.IncomingTraffic != b.IncomingTraffic) return "IncomingTraffic";
    if (a.TrafficSinceDate != b.TrafficSinceDate) return "TrafficSinceDate";
    if (a.TrafficSinceTime != b.TrafficSinceTime) return "TrafficSinceTime";
    if (a.PingTargetCount != b.PingTargetCount) return "PingTargetCount";
    for (std::size_t i = 0; i < a.PingTargetCount; ++i) {
        if (a.PingTargets[i].Address != b.PingTargets[i].Address || a.PingTargets[i].Errors != b.PingTargets[i].Errors) {
            return "PingTargets[" + std::to_string(i) + "]";
        }
    }
    return {};
}

std::string Written(const MonitorState& state) {
    return FormatConfigText(state, "24.12.2026", "09:30:15");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    MonitorState state = StartState();
    ApplyConfigText(state, input);
    CheckBounds(state, input);

    // A file that names no target leaves the built-in ones, and the table never holds an
    // address twice (the first line of an address wins).
    FUZZ_CHECK(state.PingTargetCount >= 1, Quoted(input));
    std::set<IPv4Address> addresses;
    for (std::size_t i = 0; i < state.PingTargetCount; ++i) {
        FUZZ_CHECK(addresses.insert(state.PingTargets[i].Address).second,
                   AddrToStr(state.PingTargets[i].Address) + " twice after " + Quoted(input));
    }

    const std::string first = Written(state);
    MonitorState reread = StartState();
    const std::vector<ConfigProblem> problems = ApplyConfigText(reread, first);
    FUZZ_CHECK(problems.empty(), "the written file does not read: " +
                                     (problems.empty() ? std::string() : problems.front().reason) + "\n" +
                                     Quoted(first));
    const std::string difference = FirstDifference(state, reread);
    FUZZ_CHECK(difference.empty(), difference + " changed on the way through the file:\n" + Quoted(first));
    const std::string second = Written(reread);
    FUZZ_CHECK(second == first, "written:\n" + Quoted(first) + "\nread and written again:\n" + Quoted(second));
    return 0;
}
