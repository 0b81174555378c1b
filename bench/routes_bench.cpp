// The routing-table work on the real Linux layer, in a namespace of its own whose main table
// grows from 10 to 1,000 to 100,000 to 1,000,000 routes: the connected tick against the bare
// system calls it needs, and the two table walks (the Internet address, the route step of the
// upload) against one bare RTM_GETROUTE dump of the same table (the same walk in the kernel);
// beside them `ip route show`, a process started to dump and print that table. Needs root; says
// so and skips otherwise.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "bench_lab.h"
#include "persistence/publication.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/route_record.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"
#include "monitor/main_form.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/history_recorder.h"
#include "record/history_store.h"

namespace tessarin::bench {
namespace {

constexpr std::size_t kSizes[] = {10, 1000, 100000, 1000000};
// The routes every table starts with: the line's own subnet, the default route and the host
// route to the upload server that the route step takes out and puts back.
constexpr std::size_t kBaseRoutes = 3;
const char* const kServer = "10.77.0.1";

std::unique_ptr<Lab> lab;
std::string machine;
// The record of removed routes, in a folder of the benchmark's own in /dev/shm: memory, as the
// runtime folder it stands for (/run/tessarin, a tmpfs on a running system; /run itself may be
// on disk where the benchmark runs in a container).
std::string recordFolder;
std::string RecordPath() { return recordFolder + "/removed-routes"; }
std::size_t routesNow = 0;

// The real IP helper and connected state; the clock, the message pump, the files and the
// resolver are the simulated ones, so that the upload's pause and the report cost nothing
// and no name is looked up.
struct RoutePlatform {
    RoutePlatform() {
        clock.recordSleeps = false;
        sockets.recordTraffic = false;
        files.files["/opt/tessarin/VarnConfig.cfg"] =
            "[FTPServerAddress]=10.77.0.1\r\n[ServerFileName  ]=/opt/tessarin/SERVER.TXT\r\n";
    }
    sim::SimKernel clock;
    sim::SimToolkit toolkit{clock};
    sim::SimFiles files;
    LocalInternet internet;
    linux_platform::LinuxIpHelper ipHelper = linux_platform::LinuxIpHelper::WithRouteRecordForTesting(RecordPath());
    sim::SimSockets sockets{toolkit};
    linux_platform::LinuxIcmpLibrary icmp;
    Platform platform{clock, files, toolkit, internet, ipHelper, sockets, icmp};
};

// A main window that has found the connection on the line. Made once per table size: finding
// it reads the whole table and publishes, which the benchmark library would otherwise repeat
// on each of its calls.
struct ConnectedMain {
    RoutePlatform p;
    NullView view;
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    NullRecorder recorder;
    MainForm main{p.platform, icmp, recorder};
};
std::unique_ptr<ConnectedMain> connected;
std::size_t connectedRoutes = 0;

// The same with the line's record behind it: a history file on the machine's disk (synced
// commits, as in the program), on a clock that moves a second per tick, so every 60th tick
// writes its minute.
struct RecordedMain {
    RecordedMain() {
        char pattern[] = "/var/tmp/tessarin-tick-record-XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~RecordedMain() {
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
    RoutePlatform p;
    NullView view;
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    FixedTimeZone zone{0};
    sim::SimUtcClock clock{1740960000000};
    HistoryStore store{folder + "/" + kHistoryFileName, zone};
    HistoryRecorder recorder{store, clock, zone, DiscardedEventLog::Instance()};
    MainForm main{p.platform, icmp, recorder};
};
std::unique_ptr<RecordedMain> recorded;
std::size_t recordedRoutes = 0;

bool MakeLine() {
    machine = lab->Add("tbench-rm");
    const std::string isp = lab->Add("tbench-ri");
    if (machine.empty() || isp.empty()) return false;
    return lab->Ip(machine, "link add line type veth peer name far netns " + isp) &&
           lab->Ip(machine, "addr add 10.77.0.2/24 dev line") && lab->Ip(isp, "addr add 10.77.0.1/24 dev far") &&
           lab->Ip(machine, "link set line up") && lab->Ip(isp, "link set far up") &&
           lab->Ip(machine, "route add default via 10.77.0.1") &&
           lab->Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5") &&
           (routesNow = kBaseRoutes, lab->Enter(machine));
}

std::size_t MainTableRows() {
    const std::string text = Output("ip -n " + machine + " route show");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Host routes in 10.100.0.0/14 through the peer, added in one `ip -batch` run: one process
// for the lot instead of one per route. Nothing is ever sent to them.
bool GrowTo(std::size_t total) {
    if (routesNow >= total) return true;
    connected.reset();
    recorded.reset();
    char path[] = "/tmp/tessarin-routes-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    {
        std::ofstream batch(path);
        for (std::size_t k = routesNow - kBaseRoutes; k < total - kBaseRoutes; ++k) {
            batch << "route add 10." << 100 + k / 65536 << '.' << k / 256 % 256 << '.' << k % 256
                  << "/32 via 10.77.0.1 dev line proto static\n";
        }
    }
    const bool ok = lab->Ip(machine, std::string("-batch ") + path);
    unlink(path);
    routesNow = MainTableRows();
    return ok && routesNow == total;
}

bool Ready(benchmark::State& state) {
    if (!GrowTo(static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("the routing table could not be filled");
        return false;
    }
    state.counters["routes"] = static_cast<double>(routesNow);
    return true;
}

// CheckConnection + UpdateTraffic as the tick of a known connection calls them.
void ConnectedTick(benchmark::State& state) {
    if (!Ready(state)) return;
    if (!connected || connectedRoutes != routesNow) {
        connected = std::make_unique<ConnectedMain>();
        connectedRoutes = routesNow;
        try {
            connected->main.FormCreate(connected->view);
        } catch (const std::exception& e) {
            connected.reset();
            state.SkipWithError(e.what());
            return;
        }
        connected->main.Meter().UpdateTraffic();
    }
    MainForm& main = connected->main;
    if (!main.State().Connected || main.State().LastInOctets < 0) {
        state.SkipWithError("no connection found on the line");
        return;
    }
    for (auto _ : state) {
        main.Watch().CheckConnection();
        main.Meter().UpdateTraffic();
    }
    if (!main.State().Connected) state.SkipWithError("the connection was lost during the run");
}

// The connected tick as SupervisorTick runs it with the record: the heartbeat first (a clock
// read; once a minute the minute's write, in one synced transaction), then the same two calls.
// With `clockMoves` false the clock stands, so no minute ends: the heartbeat's own cost.
void RecordedTick(benchmark::State& state, bool clockMoves) {
    if (!Ready(state)) return;
    if (!recorded || recordedRoutes != routesNow) {
        recorded = std::make_unique<RecordedMain>();
        recordedRoutes = routesNow;
        if (recorded->folder.empty()) {
            state.SkipWithError("no folder for the history file");
            return;
        }
        try {
            recorded->main.FormCreate(recorded->view);
        } catch (const std::exception& e) {
            recorded.reset();
            state.SkipWithError(e.what());
            return;
        }
        recorded->main.Meter().UpdateTraffic();
    }
    MainForm& main = recorded->main;
    Recorder& recorder = recorded->recorder;
    if (!main.State().Connected) {
        state.SkipWithError("no connection found on the line");
        return;
    }
    for (auto _ : state) {
        if (clockMoves) recorded->clock.Advance(1000);
        recorder.Heartbeat();
        main.Watch().CheckConnection();
        main.Meter().UpdateTraffic();
    }
    if (recorded->recorder.WriteFailing()) state.SkipWithError("the history file could not be written");
}
void ConnectedTickRecorded(benchmark::State& state) { RecordedTick(state, true); }
void ConnectedTickHeartbeat(benchmark::State& state) { RecordedTick(state, false); }

// What the tick cannot do without: one RTM_GETLINK for the line's index and its answer, and
// one read of the notification socket that finds nothing.
void TickSystemCalls(benchmark::State& state) {
    if (!Ready(state)) return;
    const int query = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    const int notices = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
    if (query < 0 || notices < 0 || bind(notices, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        state.SkipWithError("no netlink socket");
        return;
    }
    const int index = static_cast<int>(if_nametoindex("line"));
    static char buffer[64 * 1024];
    struct {
        nlmsghdr header;
        ifinfomsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.ifi_family = AF_UNSPEC;
    request.body.ifi_index = index;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        request.header.nlmsg_seq = ++sequence;
        send(query, &request, sizeof request, 0);
        const ssize_t answer = recv(query, buffer, sizeof buffer, 0);
        const ssize_t none = recv(notices, buffer, sizeof buffer, 0);
        benchmark::DoNotOptimize(answer);
        benchmark::DoNotOptimize(none);
        if (answer <= 0 || none >= 0) {
            state.SkipWithError("the netlink answers were not as expected");
            break;
        }
    }
    close(query);
    close(notices);
}

// The tick's two halves alone: the connected state, and the line's counters.
void ConnectedState(benchmark::State& state) {
    if (!Ready(state)) return;
    linux_platform::LinuxInternet internet;
    std::uint32_t flags = 0;
    if (!internet.InternetGetConnectedState(flags, 0)) {  // the first question reads the table
        state.SkipWithError("not connected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(internet.InternetGetConnectedState(flags, 0));
}

void InterfaceCounters(benchmark::State& state) {
    if (!Ready(state)) return;
    linux_platform::LinuxIpHelper ipHelper;
    MIB_IF_ROW2 row;
    row.InterfaceIndex = if_nametoindex("line");
    for (auto _ : state) {
        if (ipHelper.GetIfEntry2(row) != kErrorSuccess) {
            state.SkipWithError("no counters for the line");
            break;
        }
    }
}

// One bare RTM_GETROUTE dump on a kept socket into a kept buffer: each message handed to
// `each` as it comes. False when the request could not be sent.
template <typename Each>
bool BareRouteDump(int fd, std::vector<char>& buffer, std::uint32_t sequence, Each each) {
    struct {
        nlmsghdr header;
        rtmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtm_family = AF_INET;
    if (send(fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) return false;
    for (bool done = false; !done;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        auto remaining = static_cast<unsigned int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) done = true;
            each(h);
        }
    }
    return true;
}

// The bare reading of the same table: one RTM_GETROUTE dump on a kept socket into a kept
// buffer, its routes counted and nothing else.
void RouteDumpSystemCalls(benchmark::State& state) {
    if (!Ready(state)) return;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        state.SkipWithError("no netlink socket");
        return;
    }
    std::vector<char> buffer(1 << 20);
    std::uint32_t sequence = 0;
    std::size_t routes = 0;
    for (auto _ : state) {
        routes = 0;
        BareRouteDump(fd, buffer, ++sequence, [&](const nlmsghdr* h) {
            if (h->nlmsg_type == RTM_NEWROUTE) ++routes;
        });
    }
    close(fd);
    if (routes < routesNow) state.SkipWithError("the dump was short");
    state.counters["messages"] = static_cast<double>(routes);
}

// The floor of the route step's changes: the server's host route taken out and put back by two
// bare requests (its own message from a dump, sent as RTM_DELROUTE then RTM_NEWROUTE on a kept
// socket, each acknowledged), with no reading of the table. The route step adds one reading,
// so it cannot cost less than this plus one bare dump.
void RouteChangeSystemCalls(benchmark::State& state) {
    if (!Ready(state)) return;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        state.SkipWithError("no netlink socket");
        return;
    }
    std::vector<char> buffer(1 << 20);
    const in_addr_t server = inet_addr(kServer);
    std::vector<char> route;
    BareRouteDump(fd, buffer, 1, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE || !route.empty()) return;
        const auto* body = static_cast<const rtmsg*>(NLMSG_DATA(h));
        if (body->rtm_dst_len != 32 || body->rtm_table != RT_TABLE_MAIN) return;
        int length = static_cast<int>(RTM_PAYLOAD(h));
        for (const rtattr* a = RTM_RTA(body); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            if (a->rta_type == RTA_DST && std::memcmp(RTA_DATA(a), &server, 4) == 0) {
                route.assign(reinterpret_cast<const char*>(h), reinterpret_cast<const char*>(h) + h->nlmsg_len);
            }
        }
    });
    if (route.empty()) {
        close(fd);
        state.SkipWithError("no host route to the server");
        return;
    }
    auto* change = reinterpret_cast<nlmsghdr*>(route.data());
    const auto ask = [&](std::uint16_t type, std::uint16_t flags) {
        change->nlmsg_type = type;
        change->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | flags;
        ++change->nlmsg_seq;
        if (send(fd, route.data(), route.size(), 0) != static_cast<ssize_t>(route.size())) return false;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        const auto* answer = reinterpret_cast<const nlmsghdr*>(buffer.data());
        return n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && answer->nlmsg_type == NLMSG_ERROR &&
               static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error == 0;
    };
    for (auto _ : state) {
        if (!ask(RTM_DELROUTE, 0) || !ask(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL)) {
            state.SkipWithError("the host route could not be taken out and put back");
            break;
        }
    }
    close(fd);
}

// The announcement's one reading of the sorted table and the walk to its first default route.
void FindInternetAddress(benchmark::State& state) {
    if (!Ready(state)) return;
    RoutePlatform p;
    MonitorState s;
    NullView view;
    NullRecorder recorder;
    TrafficMeter meter(s, p.platform, view, recorder);
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    PingBursts bursts(s, p.platform, icmp, view, recorder);
    ConnectionWatch watch(s, p.platform, view, recorder, bursts, meter);
    for (auto _ : state) watch.FindInternetAddress(p.ipHelper.ReadSortedForwardTable());
    if (s.InternetAddress != inet_addr(kServer)) state.SkipWithError("no default route found");
}

// The same as the first reading of a run, or the first after an address changed (a dial): a
// helper of its own each time, so its sockets are opened and the interfaces' addresses dumped
// before the table.
void FindInternetAddressFirstRead(benchmark::State& state) {
    if (!Ready(state)) return;
    RoutePlatform p;
    MonitorState s;
    NullView view;
    NullRecorder recorder;
    TrafficMeter meter(s, p.platform, view, recorder);
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    PingBursts bursts(s, p.platform, icmp, view, recorder);
    ConnectionWatch watch(s, p.platform, view, recorder, bursts, meter);
    for (auto _ : state) {
        linux_platform::LinuxIpHelper fresh = linux_platform::LinuxIpHelper::WithRouteRecordForTesting(RecordPath());
        watch.FindInternetAddress(fresh.ReadSortedForwardTable());
    }
    if (s.InternetAddress != inet_addr(kServer)) state.SkipWithError("no default route found");
}

// One sorted table: the one reading each announcement makes.
void ForwardTableRead(benchmark::State& state) {
    if (!Ready(state)) return;
    linux_platform::LinuxIpHelper ipHelper;
    std::vector<MIB_IPFORWARDROW> rows;
    for (auto _ : state) {
        if (ipHelper.GetIpForwardTable(rows, true) != kErrorSuccess) {
            state.SkipWithError("the table could not be read");
            break;
        }
    }
}

// The route step of an upload whose FTP client fails at once: the sorted table read, the host
// route to the server found in it, taken out by the kernel's message of that reading (with its
// record written), and put back (the record removed).
void PublishRouteStep(benchmark::State& state) {
    if (!Ready(state)) return;
    RoutePlatform p;
    MonitorState s;
    s.FTPServerAddress = kServer;
    s.FTPServerPort = 2121;
    s.ServerFileName = "/opt/tessarin/SERVER.TXT";
    const std::string before = Output("ip -n " + machine + " route show");
    const std::string report = "InternetIP   : 80.128.4.17\r\n";
    for (auto _ : state) PublishStatistics(s, p.platform, report, p.ipHelper.ReadSortedForwardTable());
    if (Output("ip -n " + machine + " route show") != before) state.SkipWithError("the table did not come back");
}

// The record's part of the route step: written (opened, locked, written, flushed to disk) when
// the route goes out, removed when it is back.
void RouteRecordWrite(benchmark::State& state) {
    if (!Ready(state)) return;
    linux_platform::RouteRecord record(RecordPath());
    const std::vector<linux_platform::RouteMessage> one = {linux_platform::RouteMessage(60, 0x2a)};
    if (record.Path().empty()) {
        state.SkipWithError("no runtime folder for the record");
        return;
    }
    for (auto _ : state) {
        if (!record.Keep(one) || !record.Keep({})) {
            state.SkipWithError("the record could not be written");
            break;
        }
    }
}

// The peer: one `ip route show` of the same table, printed to nowhere.
void IpRouteShow(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        if (TimedRun({"/usr/sbin/ip", "-n", machine, "route", "show"}) < 0) {
            state.SkipWithError("ip route show failed");
            break;
        }
    }
}

void RemoveNamespacesAndExit(int) {
    connected.reset();
    lab.reset();
    if (!recordFolder.empty()) rmdir(recordFolder.c_str());
    _exit(130);
}

}  // namespace
}  // namespace tessarin::bench

int main(int argc, char** argv) {
    using namespace tessarin::bench;
    benchmark::Initialize(&argc, argv);
    if (!Lab::Root()) {
        std::cout << "routes_bench skipped: needs root for network namespaces\n";
        return 0;
    }
    char folder[] = "/dev/shm/tessarin-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::cerr << "routes_bench: no folder for the route record\n";
        return 1;
    }
    recordFolder = folder;
    lab = std::make_unique<Lab>();
    signal(SIGINT, RemoveNamespacesAndExit);
    signal(SIGTERM, RemoveNamespacesAndExit);
    if (!MakeLine()) {
        std::cerr << "routes_bench: the namespaces could not be set up\n";
        lab.reset();
        return 1;
    }
    // Smallest table first: the table only grows, once per size. Each figure is the median of
    // three repetitions: at the large sizes a repetition is one or two readings, and one
    // reading on a shared machine can be far off.
    for (const std::size_t size : kSizes) {
        const auto n = static_cast<std::int64_t>(size);
        const auto add = [n](const char* name, void (*function)(benchmark::State&), bool micro) {
            auto* b = benchmark::RegisterBenchmark(name, function)->Arg(n)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
            if (micro) b->Unit(benchmark::kMicrosecond);
        };
        add("ConnectedTick", ConnectedTick, false);
        add("ConnectedTickRecorded", ConnectedTickRecorded, false);
        add("ConnectedTickHeartbeat", ConnectedTickHeartbeat, false);
        add("TickSystemCalls", TickSystemCalls, false);
        add("ConnectedState", ConnectedState, false);
        add("InterfaceCounters", InterfaceCounters, false);
        add("FindInternetAddress", FindInternetAddress, true);
        add("FindInternetAddressFirstRead", FindInternetAddressFirstRead, true);
        add("ForwardTableRead", ForwardTableRead, true);
        add("PublishRouteStep", PublishRouteStep, true);
        add("RouteRecordWrite", RouteRecordWrite, true);
        add("RouteDumpSystemCalls", RouteDumpSystemCalls, true);
        add("RouteChangeSystemCalls", RouteChangeSystemCalls, true);
        add("IpRouteShow", IpRouteShow, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    connected.reset();
    recorded.reset();
    lab.reset();
    rmdir(recordFolder.c_str());
    return 0;
}
