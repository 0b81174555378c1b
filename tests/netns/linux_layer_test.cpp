// The real Linux layer inside namespaces of the test's own: the routing table with its next
// hops, the connected state as the default route goes and comes back, the byte counters of a
// veth, and dials through a test pppd in a private mount namespace.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>
#include <vector>

#include "monitor/connection_watch.h"
#include "net/icmp.h"
#include "monitor/window_texts.h"
#include "netns_fixture.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"
#include "state/monitor_state.h"

namespace tessarin::testing_netns {
namespace {

using linux_platform::DialerPaths;
using linux_platform::LinuxInternet;
using linux_platform::LinuxIpHelper;

// A namespace for the machine, joined by a veth "line" to one for the peer.
class LineTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        machine = AddNamespace("tess-m");
        peer = AddNamespace("tess-p");
        JoinByLine(machine, peer);
        Enter(machine);
        lineIndex = if_nametoindex("line");
        ASSERT_NE(lineIndex, 0u);
    }

    std::vector<MIB_IPFORWARDROW> Table(LinuxIpHelper& helper) {
        std::vector<MIB_IPFORWARDROW> rows;
        EXPECT_EQ(helper.GetIpForwardTable(rows, true), kErrorSuccess);
        return rows;
    }

    bool Connected(LinuxInternet& internet) {
        std::uint32_t flags = 0;
        return internet.InternetGetConnectedState(flags, 0);
    }

    std::string machine;
    std::string peer;
    std::uint32_t lineIndex = 0;
};

TEST_F(LineTest, TableIsSortedWithGatewaysAndTheInterfacesOwnAddressAsNextHops) {
    Ip(machine, "route add 10.99.0.0/24 via 10.77.0.1 metric 50");
    Ip(machine, "route add 10.88.0.0/16 dev line");
    Ip(machine, "route add default via 10.77.0.1");
    LinuxIpHelper helper;
    const auto rows = Table(helper);

    struct Expected {
        const char* destination;
        const char* mask;
        const char* nextHop;
        std::uint32_t type;
    } expected[] = {
        {"0.0.0.0", "0.0.0.0", "10.77.0.1", kForwardTypeIndirect},
        {"10.77.0.0", "255.255.255.0", "10.77.0.2", kForwardTypeDirect},
        {"10.88.0.0", "255.255.0.0", "10.77.0.2", kForwardTypeDirect},
        {"10.99.0.0", "255.255.255.0", "10.77.0.1", kForwardTypeIndirect},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(AddrToStr(rows[i].dwForwardDest), expected[i].destination) << i;
        EXPECT_EQ(AddrToStr(rows[i].dwForwardMask), expected[i].mask) << i;
        EXPECT_EQ(AddrToStr(rows[i].dwForwardNextHop), expected[i].nextHop) << i;
        EXPECT_EQ(rows[i].dwForwardType, expected[i].type) << i;
        EXPECT_EQ(rows[i].dwForwardIfIndex, lineIndex) << i;
    }
    EXPECT_EQ(rows[3].dwForwardMetric1, 50u);
}

TEST_F(LineTest, ConnectedStateFollowsTheDefaultRoute) {
    LinuxInternet internet;
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(Connected(internet));
    Ip(machine, "route del default");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default dev line");  // a point-to-point style route without gateway
    EXPECT_TRUE(Connected(internet));
    // The kernel drops the route with the link, without saying so route by route.
    Ip(machine, "link set line down");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "link set line up");
    EXPECT_FALSE(Connected(internet));
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(Connected(internet));
    // A route elsewhere is not a way out.
    Ip(machine, "route del default");
    Ip(machine, "route add 10.66.0.0/16 via 10.77.0.1");
    EXPECT_FALSE(Connected(internet));
}

TEST_F(LineTest, AConnectionThatWentAndCameBackBetweenTwoQuestionsIsARenewedOne) {
    LinuxInternet internet;
    auto renewed = [&] {
        std::uint32_t flags = 0;
        EXPECT_TRUE(internet.InternetGetConnectedState(flags, 0));
        return (flags & kInternetConnectionRenewed) != 0;
    };
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_FALSE(renewed());  // the first question has nothing to compare with
    EXPECT_FALSE(renewed());
    Ip(machine, "route del default");
    Ip(machine, "route add default via 10.77.0.1");
    EXPECT_TRUE(renewed());
    EXPECT_FALSE(renewed());
    // Moved to another interface without a moment offline.
    Ip(machine, "link add spare type veth peer name spare-peer");
    Ip(machine, "link set spare-peer up");
    Ip(machine, "link set spare up");
    Ip(machine, "route add default dev spare metric 10");
    Ip(machine, "route del default via 10.77.0.1");
    EXPECT_TRUE(renewed());
    // A second way out added beside the first is the same connection.
    Ip(machine, "route add default via 10.77.0.1 metric 20");
    EXPECT_FALSE(renewed());
}

TEST_F(LineTest, CountersGrowByWhatWasSentOverTheLine) {
    LinuxIpHelper helper;
    MIB_IF_ROW2 before;
    before.InterfaceIndex = lineIndex;
    ASSERT_EQ(helper.GetIfEntry2(before), kErrorSuccess);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = StrToAddr("10.77.0.1");
    const std::string payload(1000, 'x');
    constexpr int kDatagrams = 20;
    for (int i = 0; i < kDatagrams; ++i) {
        ASSERT_EQ(sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(payload.size()));
    }
    close(fd);

    MIB_IF_ROW2 after;
    after.InterfaceIndex = lineIndex;
    ASSERT_EQ(helper.GetIfEntry2(after), kErrorSuccess);
    // Each datagram carries Ethernet, IP and UDP headers; ARP adds a little.
    const std::uint64_t sent = after.OutOctets - before.OutOctets;
    EXPECT_GE(sent, kDatagrams * (1000u + 8 + 20 + 14));
    EXPECT_LE(sent, kDatagrams * (1000u + 8 + 20 + 14) + 1000);
    EXPECT_GT(after.InOctets, before.InOctets);  // the peer's port-unreachable answers

    MIB_IF_ROW2 missing;
    missing.InterfaceIndex = 999999;
    EXPECT_EQ(helper.GetIfEntry2(missing), kErrorNotFound);
}

// More bytes than a 32-bit counter holds, through the namespace's own loopback (which counts
// each byte once as sent and once as received): the counters come whole, 64 bits wide.
TEST_F(LineTest, CountersPastFourGibibytesComeWhole) {
    constexpr std::uint64_t kBytes = (std::uint64_t{17} << 30) / 4;  // 4.25 GiB
    LinuxIpHelper helper;
    MIB_IF_ROW2 before;
    before.InterfaceIndex = if_nametoindex("lo");
    ASSERT_EQ(helper.GetIfEntry2(before), kErrorSuccess);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = StrToAddr("127.0.0.1");
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const int receiver = accept(listener, nullptr, nullptr);
    ASSERT_GE(receiver, 0);
    std::thread sink([receiver] {
        std::vector<char> buffer(1 << 20);
        while (read(receiver, buffer.data(), buffer.size()) > 0) {
        }
    });
    const std::vector<char> chunk(1 << 20, 'x');
    std::uint64_t written = 0;
    while (written < kBytes) {
        const ssize_t n = write(sender, chunk.data(), chunk.size());
        if (n <= 0) break;
        written += static_cast<std::uint64_t>(n);
    }
    close(sender);
    sink.join();
    close(receiver);
    close(listener);
    ASSERT_GE(written, kBytes);

    MIB_IF_ROW2 after;
    after.InterfaceIndex = before.InterfaceIndex;
    ASSERT_EQ(helper.GetIfEntry2(after), kErrorSuccess);
    // The payload, with the headers of the segments and the acknowledgements on top.
    for (const std::uint64_t grown : {after.OutOctets - before.OutOctets, after.InOctets - before.InOctets}) {
        EXPECT_GE(grown, written);
        EXPECT_LE(grown, written + written / 50);
    }
}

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
    LinuxIpHelper helper(record_);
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
            LinuxIpHelper helper(record_);
            const auto row = RowTo(helper, destination);
            if (!row || helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << destination;
        EXPECT_EQ(Routes().find(shown), std::string::npos) << Routes();
        EXPECT_TRUE(Recorded());
        LinuxIpHelper next(record_);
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
        LinuxIpHelper helper(record_);
        const auto row = RowTo(helper, "10.88.0.1");
        if (!row || helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const unsigned gone = if_nametoindex("gone");
    Ip(machine, "link del gone");
    std::ofstream(record_, std::ios::app) << "not a route\n";

    LinuxIpHelper next(record_);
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
    LinuxIpHelper helper(folder_ + "/missing/removed-routes");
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
    LinuxIpHelper running(record_);
    const auto row = RowTo(running, "10.77.0.1");
    ASSERT_TRUE(row);
    ASSERT_EQ(running.DeleteIpForwardEntry(*row), kErrorSuccess);
    // A start meanwhile leaves the route to the copy that took it out.
    LinuxIpHelper(record_).RestoreRemovedRoutes();
    EXPECT_EQ(Routes().find("10.77.0.1 dev line proto static"), std::string::npos) << Routes();
    EXPECT_TRUE(Recorded());
    ASSERT_EQ(running.CreateIpForwardEntry(*row), kErrorSuccess);
    EXPECT_EQ(Routes(), before);
    EXPECT_FALSE(Recorded());

    // The route put back by other hands before the next start: left as it is.
    const pid_t child = fork();
    if (child == 0) {
        LinuxIpHelper helper(record_);
        if (helper.DeleteIpForwardEntry(*row) != kErrorSuccess) _exit(1);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");
    LinuxIpHelper next(record_);
    sim::SimEventLog log;
    next.SetEventLog(log);
    next.RestoreRemovedRoutes();
    EXPECT_EQ(Routes(), before);
    EXPECT_FALSE(Recorded());
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Route that an earlier run left out is back already: 10.77.0.1/32 dev line"});
}

TEST_F(LineTest, TheAdaptersAreTheInterfacesButLoopbackInIndexOrderWithTheirAddresses) {
    Ip(machine, "link add spare type veth peer name spare-peer");
    Ip(machine, "addr add 10.5.0.1/24 dev spare");
    Ip(machine, "addr add 10.5.0.2/24 dev spare");  // secondary: the kernel lists it after the primaries
    Ip(machine, "addr add 10.6.0.1/24 dev spare");
    struct Expected {
        unsigned index;
        std::vector<std::string> addresses;
    };
    std::vector<Expected> expected = {
        {lineIndex, {"10.77.0.2"}},
        {if_nametoindex("spare"), {"10.5.0.1", "10.6.0.1", "10.5.0.2"}},
        {if_nametoindex("spare-peer"), {"0.0.0.0"}},  // down and without an address: listed all the same
    };
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    LinuxIpHelper helper;
    std::vector<IP_ADAPTER_INFO> adapters;
    ASSERT_EQ(helper.GetAdaptersInfo(adapters), kErrorSuccess);
    ASSERT_EQ(adapters.size(), expected.size());
    for (std::size_t i = 0; i < adapters.size(); ++i) EXPECT_EQ(adapters[i].IpAddressList, expected[i].addresses) << i;
}

TEST_F(LineTest, ADirectRouteTakesTheInterfacesAddressAsItIsAtEachReading) {
    Ip(machine, "route add 10.88.0.0/16 dev line");
    LinuxIpHelper helper;
    auto nextHopTo = [&](const char* destination) -> std::string {
        for (const auto& row : Table(helper)) {
            if (row.dwForwardDest == StrToAddr(destination)) return AddrToStr(row.dwForwardNextHop);
        }
        return "(none)";
    };
    EXPECT_EQ(nextHopTo("10.88.0.0"), "10.77.0.2");
    // The line gets another address (a new dial): the next reading has it.
    Ip(machine, "addr add 10.66.0.5/24 dev line");
    Ip(machine, "addr del 10.77.0.2/24 dev line");
    EXPECT_EQ(nextHopTo("10.88.0.0"), "10.66.0.5");
    EXPECT_EQ(nextHopTo("10.66.0.0"), "10.66.0.5");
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
        LinuxIpHelper ipHelper(record_);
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

// The test pppd and its peers live in a private mount namespace of this process: the real
// /usr/sbin/pppd and /etc/ppp/peers stay untouched for everyone else.
class DialTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/sbin/pppd", F_OK) != 0 || access("/etc/ppp/peers", F_OK) != 0) {
            GTEST_SKIP() << "needs the ppp package to put a test pppd in its place";
        }
        char folder[] = "/tmp/tessarin-dial-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        peers_ = folder_ + "/peers";
        ASSERT_EQ(mkdir(peers_.c_str(), 0755), 0);
        const std::string pppd = folder_ + "/pppd";
        // Brings the link up as a real dial would: the peer file says how.
        std::ofstream(pppd) << "#!/bin/sh\n"
                               "[ \"$1\" = call ] && [ \"$3\" = updetach ] || exit 2\n"
                               ". \"/etc/ppp/peers/$2\"\n";
        chmod(pppd.c_str(), 0755);
        static bool privateMounts = false;
        if (!privateMounts) {
            ASSERT_EQ(unshare(CLONE_NEWNS), 0);
            ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
            privateMounts = true;
        }
        ASSERT_EQ(mount(pppd.c_str(), "/usr/sbin/pppd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount(peers_.c_str(), "/etc/ppp/peers", nullptr, MS_BIND, nullptr), 0);
    }

    void TearDown() override {
        if (!folder_.empty()) {
            umount("/etc/ppp/peers");
            umount("/usr/sbin/pppd");
            Shell("rm -rf " + folder_);
        }
        LineTest::TearDown();
    }

    void Peer(const std::string& name, const std::string& script) {
        std::ofstream(peers_ + "/" + name) << script;
    }

    std::uint32_t Dial(LinuxInternet& internet, const char* entry) {
        std::uint32_t connection = 0;
        return internet.InternetDial(0, entry, kInternetDialUnattended, connection, 0);
    }

    // NetworkManager is never asked: the pppd path is the one under test.
    DialerPaths paths_{"/nonexistent/nmcli", "/usr/sbin/pppd", "/etc/ppp/peers"};
    std::string folder_;
    std::string peers_;
};

TEST_F(DialTest, APeerThatBringsTheLineUpIsASuccessfulDial) {
    Peer("T-Online", "ip route add default via 10.77.0.1 || exit 1\n");
    LinuxInternet internet(paths_);
    EXPECT_FALSE(Connected(internet));
    EXPECT_EQ(Dial(internet, "T-Online"), kErrorSuccess);
    EXPECT_TRUE(Connected(internet));
}

TEST_F(DialTest, ADialerThatHangsIsEndedAtTheLimit) {
    Peer("hangs", "exec sleep 300\n");
    paths_.dialLimit = std::chrono::seconds(1);
    LinuxInternet internet(paths_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Dial(internet, "hangs"), kErrorNoConnection);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DialTest, FailuresAnswerTheirCodes) {
    Peer("broken", "exit 1\n");
    LinuxInternet internet(paths_);
    const struct {
        const char* entry;
        std::uint32_t code;
    } rows[] = {
        {"broken", kErrorNoConnection},
        {"missing", kErrorCannotFindPhonebookEntry},
        {nullptr, kErrorInvalidParameter},
        {"", kErrorInvalidParameter},
        {"-d", kErrorInvalidParameter},              // would be read as an option
        {"../../../tmp/x", kErrorInvalidParameter},  // would be read as a path
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Dial(internet, row.entry), row.code) << (row.entry ? row.entry : "(null)");
    }
    EXPECT_FALSE(Connected(internet));
}

}  // namespace
}  // namespace tessarin::testing_netns
