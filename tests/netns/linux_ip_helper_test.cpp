// The real IP helper inside namespaces of the test's own: routes taken out and put back exactly,
// with the record a killed process leaves for the next start, a row never taken out made as it
// describes the route, and the netlink requests of one announcement.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "monitor/connection_watch.h"
#include "monitor/window_texts.h"
#include "net/icmp.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"
#include "state/monitor_state.h"

namespace tessarin::testing_netns {
namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A host route to take out, as the upload does, with a record file of the test's own.
class RouteOutTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        if (IsSkipped()) return;
        char folder[] = "/tmp/tessarin-routes-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        record_ = folder_ + "/removed-routes";
    }
    void TearDown() override {
        if (!folder_.empty()) Shell("rm -rf " + folder_);
        LineTest::TearDown();
    }
    std::string Routes() { return Output("ip -n " + machine + " route show"); }
    std::optional<MIB_IPFORWARDROW> RowTo(LinuxIpHelper& helper, const char* destination) {
        in_addr address{};
        inet_pton(AF_INET, destination, &address);
        for (const auto& row : Table(helper)) {
            if (row.dwForwardDest == address.s_addr) return row;
        }
        return std::nullopt;
    }
    bool Recorded() { return access(record_.c_str(), F_OK) == 0; }

    std::string folder_;
    std::string record_;
};

TEST_F(RouteOutTest, ARouteOnANexthopObjectIsTakenOutAndPutBackExactly) {
    Ip(machine, "nexthop add id 7 via 10.77.0.1 dev line");
    Ip(machine, "route add 10.55.0.1/32 nhid 7 proto static metric 5");
    const std::string before = Routes();
    ASSERT_NE(before.find("10.55.0.1 nhid 7"), std::string::npos) << before;
    LinuxIpHelper helper = LinuxIpHelper::WithRouteRecordForTesting(record_);
    const auto row = RowTo(helper, "10.55.0.1");
    ASSERT_TRUE(row);
    ASSERT_EQ(helper.DeleteIpForwardEntry(*row), kErrorSuccess);
    EXPECT_EQ(Routes().find("10.55.0.1"), std::string::npos) << Routes();
    ASSERT_EQ(helper.CreateIpForwardEntry(*row), kErrorSuccess);
    EXPECT_EQ(Routes(), before);
}

TEST_F(RouteOutTest, ARouteLeftOutByAKilledProcessIsPutBackAtTheNextStart) {
    Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    Ip(machine, "route add 10.66.0.0/16 via 10.77.0.1 proto static metric 9 mtu 1400");
    const std::string before = Routes();
    const struct {
        const char* destination;
        const char* shown;  // how `ip route` shows it
    } rows[] = {{"10.77.0.1", "10.77.0.1 dev line proto static scope link"}, {"10.66.0.0", "10.66.0.0/16 via"}};
    for (const auto& [destination, shown] : rows) {
        // The upload's process, killed while the route is out.
        const pid_t child = fork();
        if (child == 0) {
            LinuxIpHelper helper = LinuxIpHelper::WithRouteRecordForTesting(record_);
            const auto row = RowTo(helper, destination);
            if (!row || helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << destination;
        EXPECT_EQ(Routes().find(shown), std::string::npos) << Routes();
        EXPECT_TRUE(Recorded());
        LinuxIpHelper next = LinuxIpHelper::WithRouteRecordForTesting(record_);
        sim::SimEventLog log;
        next.SetEventLog(log);
        next.RestoreRemovedRoutes();
        EXPECT_EQ(Routes(), before) << destination;
        EXPECT_FALSE(Recorded());
        const std::string route = std::string(destination) == "10.77.0.1" ? "10.77.0.1/32 dev line"
                                                                           : "10.66.0.0/16 via 10.77.0.1 dev line";
        EXPECT_EQ(log.lines, std::vector<std::string>{"Route put back that an earlier run left out: " + route});
    }
}

TEST_F(RouteOutTest, ARestoreLogsARouteThatCannotComeBackAndALineItCannotRead) {
    Ip(machine, "link add gone type veth peer name gone-peer");
    Ip(machine, "link set gone up");
    Ip(machine, "route add 10.88.0.1/32 dev gone proto static");
    const pid_t child = fork();
    if (child == 0) {
        LinuxIpHelper helper = LinuxIpHelper::WithRouteRecordForTesting(record_);
        const auto row = RowTo(helper, "10.88.0.1");
        if (!row || helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const unsigned gone = if_nametoindex("gone");
    Ip(machine, "link del gone");
    std::ofstream(record_, std::ios::app) << "not a route\n";

    LinuxIpHelper next = LinuxIpHelper::WithRouteRecordForTesting(record_);
    sim::SimEventLog log;
    next.SetEventLog(log);
    next.RestoreRemovedRoutes();

    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Route that an earlier run left out not put back (No such device), kept for the "
                             "next start: 10.88.0.1/32 dev " + std::to_string(gone),
                             "An unreadable line of the route record " + record_ + " was dropped",
                         }));
    // The route stays recorded for the next start; the unreadable line does not.
    std::ifstream in(record_);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(RouteOutTest, ARouteThatCannotBeRecordedStaysInPlace) {
    Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    const std::string before = Routes();
    LinuxIpHelper helper = LinuxIpHelper::WithRouteRecordForTesting(folder_ + "/missing/removed-routes");
    sim::SimEventLog log;
    helper.SetEventLog(log);
    const auto row = RowTo(helper, "10.77.0.1");
    ASSERT_TRUE(row);
    EXPECT_NE(helper.DeleteIpForwardEntry(*row), kErrorSuccess);
    EXPECT_EQ(Routes(), before);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Route left in place, since the route record cannot be kept: " +
                                                  folder_ + "/missing/removed-routes cannot be written: "
                                                  "10.77.0.1/32 dev line"});
}

TEST_F(RouteOutTest, ARestoreLeavesARouteThatIsBackAndTheRoutesOfARunningCopyAlone) {
    Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    const std::string before = Routes();
    LinuxIpHelper running = LinuxIpHelper::WithRouteRecordForTesting(record_);
    const auto row = RowTo(running, "10.77.0.1");
    ASSERT_TRUE(row);
    ASSERT_EQ(running.DeleteIpForwardEntry(*row), kErrorSuccess);
    // A start meanwhile leaves the route to the copy that took it out.
    LinuxIpHelper::WithRouteRecordForTesting(record_).RestoreRemovedRoutes();
    EXPECT_EQ(Routes().find("10.77.0.1 dev line proto static"), std::string::npos) << Routes();
    EXPECT_TRUE(Recorded());
    ASSERT_EQ(running.CreateIpForwardEntry(*row), kErrorSuccess);
    EXPECT_EQ(Routes(), before);
    EXPECT_FALSE(Recorded());

    // The route put back by other hands before the next start: left as it is.
    const pid_t child = fork();
    if (child == 0) {
        LinuxIpHelper helper = LinuxIpHelper::WithRouteRecordForTesting(record_);
        if (helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    LinuxIpHelper next = LinuxIpHelper::WithRouteRecordForTesting(record_);
    sim::SimEventLog log;
    next.SetEventLog(log);
    next.RestoreRemovedRoutes();
    EXPECT_EQ(Routes(), before);
    EXPECT_FALSE(Recorded());
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Route that an earlier run left out is back already: 10.77.0.1/32 dev line"});
}

TEST_F(LineTest, ARowNeverTakenOutIsMadeAsItDescribesTheRoute) {
    LinuxIpHelper helper;
    MIB_IPFORWARDROW gateway;
    gateway.dwForwardDest = StrToAddr("10.66.0.0");
    gateway.dwForwardMask = StrToAddr("255.255.0.0");
    gateway.dwForwardNextHop = StrToAddr("10.77.0.1");
    gateway.dwForwardIfIndex = lineIndex;
    gateway.dwForwardType = kForwardTypeIndirect;
    gateway.dwForwardMetric1 = 30;
    MIB_IPFORWARDROW direct = gateway;
    direct.dwForwardDest = StrToAddr("10.55.0.0");
    direct.dwForwardMask = StrToAddr("255.255.255.0");
    direct.dwForwardType = kForwardTypeDirect;
    direct.dwForwardProto = 16;  // dhcp
    direct.dwForwardMetric1 = 7;
    EXPECT_EQ(helper.CreateIpForwardEntry(gateway), kErrorSuccess);
    EXPECT_EQ(helper.CreateIpForwardEntry(direct), kErrorSuccess);
    EXPECT_NE(helper.CreateIpForwardEntry(direct), kErrorSuccess);  // there already
    std::string routes;
    if (FILE* pipe = popen(("ip -n " + machine + " route show").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) routes.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_NE(routes.find("10.66.0.0/16 via 10.77.0.1 dev line proto static metric 30 \n"), std::string::npos) << routes;
    EXPECT_NE(routes.find("10.55.0.0/24 dev line proto dhcp scope link metric 7 \n"), std::string::npos) << routes;
}

// The netlink requests of one announcement (the address found, the report written, the upload
// with its route step), counted from outside by strace: the real IP helper and connected state,
// a real upload to the peer where nothing listens; the clock, the pump, the files and the
// name look-up are the sim's.
class AnnouncementTest : public RouteOutTest {
protected:
    void SetUp() override {
        RouteOutTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to count the netlink requests";
        Ip(machine, "route add default via 10.77.0.1");
        Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    }

    // The announcement in a child, traced from when it is ready; the trace's lines.
    std::vector<std::string> TracedAnnouncement(std::string& routesDuringUpload) {
        int go[2];
        int ready[2];
        EXPECT_EQ(pipe(go), 0);
        EXPECT_EQ(pipe(ready), 0);
        const std::string during = folder_ + "/during";
        const pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            close(ready[0]);
            _exit(Announce(go[0], ready[1], during));
        }
        close(go[0]);
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);  // its connected state is known: nothing left to sync
        const std::string trace = folder_ + "/trace";
        const pid_t tracer = fork();
        if (tracer == 0) {
            const std::string pid = std::to_string(child);
            execl("/usr/bin/strace", "strace", "-f", "-qq", "-e", "trace=sendto,sendmsg", "-o", trace.c_str(), "-p",
                  pid.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500 && !Traced(child); ++i) usleep(10 * 1000);
        EXPECT_TRUE(Traced(child));
        EXPECT_EQ(write(go[1], "x", 1), 1);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the announcement found no address";
        waitpid(tracer, nullptr, 0);
        close(go[1]);
        close(ready[0]);
        std::ifstream in(during);
        std::getline(in, routesDuringUpload, '\0');
        std::vector<std::string> lines;
        std::ifstream traced(trace);
        for (std::string line; std::getline(traced, line);) lines.push_back(line);
        // Only the program's own requests: not those of the `ip` it ran to look at the table.
        std::vector<std::string> ended;
        for (const std::string& line : lines) {
            const std::size_t at = line.find("si_pid=");
            if (line.find("SIGCHLD") != std::string::npos && at != std::string::npos) {
                ended.push_back(line.substr(at + 7, line.find(',', at) - at - 7));
            }
        }
        std::erase_if(lines, [&](const std::string& line) {
            const std::string pid = line.substr(0, line.find(' '));
            return std::find(ended.begin(), ended.end(), pid) != ended.end();
        });
        return lines;
    }

    static bool Traced(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
        }
        return false;
    }

    // In the child: 0 when the address was found on the default route.
    int Announce(int go, int ready, const std::string& during) {
        sim::SimKernel kernel;
        sim::SimToolkit toolkit(kernel);
        sim::SimFiles files;
        LinuxInternet internet;
        internet.SetUploadHelperForTesting({TESSARIN_UPLOAD_PROGRAM, linux_platform::kUploadHelperMode});
        LinuxIpHelper ipHelper = LinuxIpHelper::WithRouteRecordForTesting(record_);
        sim::SimSockets sockets(toolkit);
        linux_platform::LinuxIcmpLibrary icmp;
        Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmp};
        MonitorState state;
        state.FTPServerAddress = "10.77.0.1";
        state.FTPServerPort = 2121;
        state.ServerFileName = folder_ + "/SERVER.TXT";
        sim::SimMainView view(MainWindowFixedTexts());
        NullRecorder recorder;
        TrafficMeter meter(state, platform, view, recorder);
        IcmpFacility facility = IcmpFacility::ForTesting(IcmpMode::Unavailable);
        PingBursts bursts(state, platform, facility, view, recorder);
        ConnectionWatch watch(state, platform, view, recorder, bursts, meter);
        std::uint32_t flags = 0;
        if (!internet.InternetGetConnectedState(flags, 0)) return 2;
        toolkit.onProcessMessages = [&] {
            if (access(during.c_str(), F_OK) != 0) std::ofstream(during) << Routes();
        };
        char byte = 'x';
        if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) return 3;
        watch.CheckConnection();
        return state.InternetAddress == StrToAddr("10.77.0.1") ? 0 : 1;
    }
};

// strace names a netlink message's type and flags when it knows the socket for one, and gives
// their numbers otherwise: a dump carries NLM_F_DUMP (0x300).
bool Request(const std::string& line, const char* name, int type) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%x ", type);
    return line.find(std::string("nlmsg_type=") + name + ",") != std::string::npos ||
           line.find(std::string("nlmsg_type=") + number) != std::string::npos;
}

bool Dump(const std::string& line) {
    return line.find("NLM_F_DUMP") != std::string::npos || line.find("|0x300") != std::string::npos;
}

TEST_F(AnnouncementTest, AnAnnouncementMakesFourDumpsAndTakesTheHostRouteOutOfTheFirstReading) {
    const std::string before = Routes();
    std::string during;
    const std::vector<std::string> trace = TracedAnnouncement(during);
    std::string requests;
    for (const auto& line : trace) requests += line.substr(0, 160) + "\n";
    auto count = [&](const char* name, int type, bool dump) {
        return std::count_if(trace.begin(), trace.end(),
                             [&](const std::string& line) { return Request(line, name, type) && Dump(line) == dump; });
    };
    // One reading of the table (the interfaces' addresses for the direct routes' next hops, the
    // routes) and one of the adapter list (the links, their addresses): four dumps in all.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), Dump), 4) << requests;
    EXPECT_EQ(count("RTM_GETROUTE", RTM_GETROUTE, true), 1) << requests;
    EXPECT_EQ(count("RTM_GETADDR", RTM_GETADDR, true), 2) << requests;
    EXPECT_EQ(count("RTM_GETLINK", RTM_GETLINK, true), 1) << requests;
    // The host route went out for the upload, by the message of that reading, and came back.
    EXPECT_EQ(count("RTM_DELROUTE", RTM_DELROUTE, false), 1) << requests;
    EXPECT_EQ(count("RTM_NEWROUTE", RTM_NEWROUTE, false), 1) << requests;
    EXPECT_EQ(during.find("10.77.0.1 dev line proto static"), std::string::npos) << during;
    EXPECT_NE(during.find("default via 10.77.0.1"), std::string::npos) << during;
    EXPECT_EQ(Routes(), before);
}

}  // namespace
}  // namespace tessarin::testing_netns
