// The bursts' requests in each ICMP mode against ping over the same line: the round trip they
// report and the wake-ups each request costs. The line is a veth pair between two namespaces
// of this benchmark, led through a third one where a VDE hub and wirefilter hold every frame
// back (this kernel has no netem), so both see the same delay. Needs root; says so and skips otherwise. Without vde_switch and wirefilter the line
// is measured without delay, and the counters say so.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench_lab.h"
#include "monitor/ping_bursts.h"
#include "net/icmp.h"
#include "platform/console/console_toolkit.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/sim/sim_files.h"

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

// The window's status line: when each request left ("pinging ...") and what its outcome said.
class StatusView : public NullView {
public:
    void SetStatusText(const std::string& text) override {
        const auto now = std::chrono::steady_clock::now();
        std::smatch m;
        if (text.rfind("pinging ", 0) == 0) {
            sent = now;
        } else if (std::regex_search(text, m, reply_)) {
            observedMs.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
            reportedMs.push_back(std::stoi(m[1]));
            if (onOutcome) onOutcome();
        } else {
            failed = true;
        }
    }
    std::chrono::steady_clock::time_point sent;
    std::vector<double> observedMs;  // from the request to its outcome, as the loop saw it
    std::vector<int> reportedMs;     // what the outcome said
    bool failed = false;
    std::function<void()> onOutcome;

private:
    const std::regex reply_{R"(: ping [0-9.]+ in (-?[0-9]+)ms$)"};
};

// The platform of the headless program: its poll loop announces the sockets' readability and
// every wait of the Linux layer keeps it turning.
struct EchoPlatform {
    linux_platform::LinuxKernel kernel;
    console::ConsoleToolkit toolkit{DiscardedEventLog::Instance()};
    sim::SimFiles files;
    LocalInternet internet;
    linux_platform::LinuxIpHelper ipHelper;
    linux_platform::LinuxSockets sockets{toolkit};
    linux_platform::LinuxIcmpLibrary icmp{toolkit};
    Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmp};
};

long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The bursts as the program runs them, on the loop of the headless program: a tick every
// kTickMs begins one request (BeginPing, with its pause before the echo), the pinger set up
// as for the default one-second interval (Timeout 500, so a 31 ms pause). The loop ends after
// kPings outcomes. Wake-ups are the thread's voluntary context switches from the start to the
// last outcome (ticks, pauses, replies) per request; `reported_ms` is the mean of what the outcomes said,
// `observed_ms` the mean from the request leaving to its outcome being shown.
constexpr int kTickMs = 200;

struct BurstHandlers : MainWindowHandlers {
    void FormCreate(MainView& view) override {
        view.SetTimerInterval(kTickMs);
        view.SetTimerEnabled(true);
    }
    void FormShow() override {}
    void FormClose() override {}
    void OnTimer() override {
        if (bursts->RepliesDue() != 0) {
            // A request went unanswered for a whole tick.
            Stop();
            return;
        }
        bursts->RequestReplies(1);
        ++begun;
        bursts->BeginPing();
    }
    void OnPingButton() override {}
    void OnHistoryMenu() override {}
    void SessionEnding(SessionEndCause) override {}
    void Stop() {
        if (write(stop[1], "x", 1) != 1) std::abort();
    }

    PingBursts* bursts = nullptr;
    int begun = 0;
    int stop[2] = {-1, -1};
};

void RunBursts(benchmark::State& state, EchoPlatform& p, IcmpFacility& icmp) {
    MonitorState monitor;
    monitor.IntervalDuration = 1000;  // the default: Timeout 500
    monitor.PingTargetCount = 1;
    monitor.PingTargets[0].Address = StrToAddr(kPeer);
    StatusView view;
    NullRecorder recorder;
    PingBursts bursts(monitor, p.platform, icmp, view, recorder);
    bursts.ApplyPingerSettings();
    BurstHandlers handlers;
    handlers.bursts = &bursts;
    long switches = 0;
    long before = 0;
    view.onOutcome = [&] {
        if (view.reportedMs.size() < static_cast<std::size_t>(kPings)) return;
        switches = VoluntarySwitches() - before;
        handlers.Stop();
    };
    if (pipe(handlers.stop) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    p.toolkit.EndSessionWhenReadable(handlers.stop[0], [] {});
    for (auto _ : state) {
        before = VoluntarySwitches();
        p.toolkit.CreateMainWindow(handlers, {});
        p.toolkit.Run();
        p.toolkit.DestroyMainWindow();
    }
    bursts.ReleasePinger();
    close(handlers.stop[0]);
    close(handlers.stop[1]);
    if (view.failed || view.reportedMs.size() != static_cast<std::size_t>(kPings)) {
        state.SkipWithError("a request went unanswered");
        return;
    }
    const auto mean = [](const auto& values) {
        double sum = 0;
        for (const auto v : values) sum += v;
        return sum / static_cast<double>(values.size());
    };
    state.counters["reported_ms"] = mean(view.reportedMs);
    state.counters["observed_ms"] = mean(view.observedMs);
    state.counters["wakeups_per_echo"] = static_cast<double>(switches) / kPings;
    state.counters["one_way_delay_ms"] = delayMs;
}

void BurstRoundTrips(benchmark::State& state, int mode) {
    EchoPlatform p;
    if (mode == 1) {
        IcmpFacility icmp(p.sockets, p.icmp);
        if (icmp.Mode() != IcmpMode::RawSocket) {
            state.SkipWithError("no raw ICMP socket");
            return;
        }
        RunBursts(state, p, icmp);
    } else {
        if (p.icmp.LoadLibraryA(kIcmpLibraryName) == 0) {
            state.SkipWithError("no ICMP datagram socket");
            return;
        }
        IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
        RunBursts(state, p, icmp);
    }
}

// The peer: ping with the same payload and the same cadence, one request at a time, its own
// average; its wake-ups are its voluntary context switches per request.
void PingTool(benchmark::State& state) {
    const std::regex summary(R"(= ([0-9.]+)/([0-9.]+)/([0-9.]+)/([0-9.]+) ms)");
    double average = 0;
    double wakeups = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const std::string interval = std::to_string(kTickMs / 1000.0);
        const std::string count = std::to_string(kPings);
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/ping", "ping", "-n", "-q", "-c", count.c_str(), "-i", interval.c_str(), "-s", "16",
                  "-W", "2", kPeer, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::smatch m;
        if (!std::regex_search(text, m, summary) || text.find(" 0% packet loss") == std::string::npos) {
            state.SkipWithError("ping lost requests");
            break;
        }
        average = std::stod(m[2]);
        wakeups = static_cast<double>(usage.ru_nvcsw) / kPings;
        state.SetIterationTime(average / 1000.0);
    }
    state.counters["reported_ms"] = average;
    state.counters["wakeups_per_echo"] = wakeups;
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
        benchmark::RegisterBenchmark("IcmpMode1RawSocket", BurstRoundTrips, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("IcmpMode0DatagramSocket", BurstRoundTrips, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PingTool", PingTool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    StopDelay();
    lab.reset();
    return ready ? 0 : 1;
}
