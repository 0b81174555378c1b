// The round trip that each ICMP mode reports, against ping over the same line. The line is a
// veth pair between two namespaces of this benchmark, led through a third one where a VDE hub
// and wirefilter hold every frame back (this kernel has no netem), so both see the same
// delay. Needs root; says so and skips otherwise. Without vde_switch and wirefilter the line
// is measured without delay, and the counters say so.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>

#include "bench_lab.h"
#include "net/icmp.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"

namespace tessarin::bench {
namespace {

constexpr int kOneWayDelayMs = 25;
constexpr int kPings = 20;
const char* const kPeer = "10.77.0.1";

std::unique_ptr<Lab> lab;
std::string machine;
int delayMs = 0;
std::string vdeFolder;
pid_t wirefilter = -1;
int wirefilterInput = -1;  // held open: wirefilter ends when its standard input does

bool Have(const char* program) {
    return access(program, X_OK) == 0;
}

// machine --veth-- wire --veth-- isp, the two halves bridged in `wire`: bridge a holds the
// machine's end and tap a (a VDE hub), bridge b holds tap b (wirefilter's far plug) and the
// isp's end.
bool MakeDelayedLine() {
    machine = lab->Add("tbench-im");
    const std::string wire = lab->Add("tbench-iw");
    const std::string isp = lab->Add("tbench-ii");
    if (machine.empty() || wire.empty() || isp.empty()) return false;
    bool ok = lab->Ip(machine, "link add line type veth peer name lineb netns " + wire) &&
              lab->Ip(isp, "link add far type veth peer name farb netns " + wire) &&
              lab->Ip(machine, "addr add 10.77.0.2/24 dev line") && lab->Ip(isp, "addr add 10.77.0.1/24 dev far") &&
              lab->Ip(wire, "link add bra type bridge") && lab->Ip(wire, "link add brb type bridge") &&
              lab->Ip(wire, "link set lineb master bra") && lab->Ip(wire, "link set farb master brb");
    const bool vde = Have("/usr/bin/vde_switch") && Have("/usr/bin/wirefilter");
    if (ok && vde) {
        ok = lab->Ip(wire, "tuntap add dev tapa mode tap") && lab->Ip(wire, "tuntap add dev tapb mode tap") &&
             lab->Ip(wire, "link set tapa master bra") && lab->Ip(wire, "link set tapb master brb");
    } else if (ok) {
        // No hub and no filter: the halves joined directly.
        ok = lab->Ip(wire, "link set farb nomaster") && lab->Ip(wire, "link set farb master bra");
    }
    for (const char* link : {"bra", "brb", "lineb", "farb", "tapa", "tapb"}) {
        if (ok && (vde || std::string(link).rfind("tap", 0) != 0)) ok = lab->Ip(wire, std::string("link set ") + link + " up");
    }
    ok = ok && lab->Ip(machine, "link set line up") && lab->Ip(isp, "link set far up");
    // The datagram socket of the ICMP library, for every group, in this namespace only.
    ok = ok && Shell("ip netns exec " + machine + " sysctl -q -w net.ipv4.ping_group_range='0 2147483647'") == 0;
    if (!ok) return false;
    if (!vde) {
        std::cout << "icmp_bench: vde_switch or wirefilter missing (Debian package vde2): the line has no delay\n";
        return true;
    }

    char folder[] = "/tmp/tessarin-vde-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    vdeFolder = folder;
    if (Shell("ip netns exec " + wire + " /usr/bin/vde_switch --daemon --hub --tap tapa --sock " + vdeFolder +
              "/hub --pidfile " + vdeFolder + "/hub.pid </dev/null >" + vdeFolder + "/hub.log 2>&1") != 0) {
        return false;
    }
    // wirefilter reads commands from its standard input and ends with it: a pipe held here.
    int input[2];
    if (pipe(input) != 0) return false;
    wirefilter = fork();
    if (wirefilter == 0) {
        setsid();
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        const std::string log = vdeFolder + "/wirefilter.log";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        const std::string plugs = vdeFolder + "/hub:tap://tapb";
        const std::string delay = std::to_string(kOneWayDelayMs);
        execl("/usr/sbin/ip", "ip", "netns", "exec", wire.c_str(), "/usr/bin/wirefilter", "-v", plugs.c_str(), "-d",
              delay.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    wirefilterInput = input[1];
    delayMs = kOneWayDelayMs;
    // Up once a ping gets through (the first also resolves the peer's link address).
    for (int i = 0; i < 50; ++i) {
        if (Shell("ip netns exec " + machine + " ping -n -q -c 1 -W 1 " + kPeer + " >/dev/null 2>&1") == 0) return true;
        usleep(100 * 1000);
    }
    return false;
}

void StopDelay() {
    if (wirefilter > 0) {
        kill(wirefilter, SIGTERM);
        close(wirefilterInput);
        waitpid(wirefilter, nullptr, 0);
        wirefilter = -1;
    }
    if (!vdeFolder.empty()) {
        const std::string pid = Output("cat " + vdeFolder + "/hub.pid 2>/dev/null");
        if (!pid.empty() && std::stoi(pid) > 1) kill(std::stoi(pid), SIGTERM);
        Shell("rm -rf '" + vdeFolder + "'");
        vdeFolder.clear();
    }
}

// Announces the raw socket's readability as the toolkit does: the descriptor is polled here
// and the notice posted to the component's window.
struct PolledNotifier : ReadNotifier {
    void WatchReadable(std::intptr_t descriptor, WindowHandle w, std::uint32_t m) override {
        fd = static_cast<int>(descriptor);
        window = w;
        msg = m;
    }
    void Rearm(std::intptr_t) override {}
    void Unwatch(std::intptr_t) override { fd = -1; }
    int fd = -1;
    WindowHandle window = 0;
    std::uint32_t msg = 0;
};

// The real kernel clock (the raw requests carry its millisecond of the hour), sockets and
// ICMP library; the message pump is the simulated one, driven by the poll above.
struct EchoPlatform {
    linux_platform::LinuxKernel kernel;
    sim::SimKernel clock;
    sim::SimToolkit toolkit{clock};
    sim::SimFiles files;
    LocalInternet internet;
    linux_platform::LinuxIpHelper ipHelper;
    PolledNotifier notifier;
    linux_platform::LinuxSockets sockets{notifier};
    linux_platform::LinuxIcmpLibrary icmp;
    Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmp};
};

// kPings requests, one after the other as the bursts send them; each iteration's time is from
// the request to the reply's report, and `reported_ms` the mean of what the reports said.
void ReportedRoundTrip(benchmark::State& state, int mode) {
    EchoPlatform p;
    if (mode == 1) {
        StartIcmpUnit(p.sockets, p.icmp);
        if (Icmp().Mode != IcmpMode::RawSocket) {
            state.SkipWithError("no raw ICMP socket");
            return;
        }
    } else {
        if (!LoadIcmpLibrary(p.icmp)) {
            state.SkipWithError("no ICMP datagram socket");
            return;
        }
        Icmp().Mode = IcmpMode::Library;
    }
    TPing ping(p.platform);
    ping.SetHostname(kPeer);
    ping.SetBlocksize(16);
    ping.SetTimeToLive(116);
    ping.SetTimeout(500);  // half the one-second tick, as the program sets it
    std::optional<std::int32_t> reported;
    std::int32_t status = -1;
    ping.SetOnPing([&](TICMP*, std::int32_t s, std::int32_t, std::int32_t roundtime) {
        status = s;
        reported = roundtime;
    });
    double sum = 0;
    int answered = 0;
    for (auto _ : state) {
        reported.reset();
        const auto start = std::chrono::steady_clock::now();
        ping.Ping();
        const auto deadline = start + std::chrono::seconds(2);
        while (!reported && std::chrono::steady_clock::now() < deadline && mode == 1) {
            pollfd watch{p.notifier.fd, POLLIN, 0};
            if (p.notifier.fd < 0 || poll(&watch, 1, 100) != 1) continue;
            p.toolkit.PostMessage(p.notifier.window, p.notifier.msg, static_cast<std::uintptr_t>(p.notifier.fd), 1);
            p.toolkit.ProcessMessages();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!reported || status != 0) {
            state.SkipWithError("a request went unanswered");
            break;
        }
        sum += *reported;
        ++answered;
    }
    if (answered > 0) state.counters["reported_ms"] = sum / answered;
    state.counters["one_way_delay_ms"] = delayMs;
    Icmp() = IcmpUnit{};
}

// The peer: ping with the same payload, one request at a time, its own average.
void PingTool(benchmark::State& state) {
    const std::regex summary(R"(= ([0-9.]+)/([0-9.]+)/([0-9.]+)/([0-9.]+) ms)");
    double average = 0;
    for (auto _ : state) {
        const std::string out = Output("ping -n -q -c " + std::to_string(kPings) + " -i 0.2 -s 16 -W 2 " + kPeer);
        std::smatch m;
        if (!std::regex_search(out, m, summary) || out.find(" 0% packet loss") == std::string::npos) {
            state.SkipWithError("ping lost requests");
            break;
        }
        average = std::stod(m[2]);
        state.SetIterationTime(average / 1000.0);
    }
    state.counters["reported_ms"] = average;
    state.counters["one_way_delay_ms"] = delayMs;
}

void RemoveAllAndExit(int) {
    StopDelay();
    lab.reset();
    _exit(130);
}

}  // namespace
}  // namespace tessarin::bench

int main(int argc, char** argv) {
    using namespace tessarin::bench;
    benchmark::Initialize(&argc, argv);
    if (!Lab::Root()) {
        std::cout << "icmp_bench skipped: needs root for network namespaces and raw sockets\n";
        return 0;
    }
    lab = std::make_unique<Lab>();
    signal(SIGINT, RemoveAllAndExit);
    signal(SIGTERM, RemoveAllAndExit);
    const bool ready = MakeDelayedLine() && lab->Enter(machine);
    if (!ready) {
        std::cerr << "icmp_bench: the delayed line could not be set up\n";
    } else {
        benchmark::RegisterBenchmark("IcmpMode1RawSocket", ReportedRoundTrip, 1)
            ->Iterations(kPings)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("IcmpMode0DatagramSocket", ReportedRoundTrip, 0)
            ->Iterations(kPings)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PingTool", PingTool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    StopDelay();
    lab.reset();
    return ready ? 0 : 1;
}
