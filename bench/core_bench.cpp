// The configuration file at its largest (256 ping targets, 10,000 template lines), read and
// written through the real files, against the bare system calls moving the same bytes; and
// the report's expansion against sed doing the same substitutions on the same template, and
// against one plain pass copying that template.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench_lab.h"
#include "persistence/config_file.h"
#include "persistence/statistic_report.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_network.h"
#include "platform/sim/sim_toolkit.h"

namespace tessarin::bench {
namespace {

constexpr std::size_t kTemplateLines = 10000;
constexpr std::size_t kTargets = 256;

std::string folder;  // a temporary folder of this run, removed at the end

// The real files; everything else simulated: the clock gives the date texts, nothing else is
// reached.
struct FilePlatform {
    sim::SimKernel clock;
    sim::SimToolkit toolkit{clock};
    linux_platform::LinuxFiles files;
    sim::SimInternet internet;
    sim::SimIpHelper ipHelper;
    sim::SimSockets sockets{toolkit};
    sim::SimIcmpLibrary icmp;
    Platform platform{clock, files, toolkit, internet, ipHelper, sockets, icmp};
};

std::vector<std::string> DefaultTemplate() {
    sim::SimKernel clock;
    sim::SimToolkit toolkit{clock};
    sim::SimFiles files;
    sim::SimInternet internet;
    sim::SimIpHelper ipHelper;
    sim::SimSockets sockets{toolkit};
    sim::SimIcmpLibrary icmp;
    Platform platform{clock, files, toolkit, internet, ipHelper, sockets, icmp};
    MonitorState state;
    LoadDefaultSettings(state, platform);
    return state.StatisticLines;
}

// The default template repeated to `lines` lines.
std::vector<std::string> LongTemplate(std::size_t lines) {
    const std::vector<std::string> one = DefaultTemplate();
    std::vector<std::string> out;
    while (out.size() < lines) out.insert(out.end(), one.begin(), one.end());
    return out;
}

MonitorState LargestState() {
    FilePlatform p;
    MonitorState state;
    LoadDefaultSettings(state, p.platform);
    state.ConfigFileName = folder + "/VarnConfig.cfg";
    state.StatisticLines = LongTemplate(kTemplateLines);
    state.StatisticLines.resize(kTemplateLines);
    state.PingTargetCount = kTargets;
    for (std::size_t i = 0; i < kTargets; ++i) {
        // 10.1.x.y, distinct; only ever text here.
        state.PingTargets[i].Address = StrToAddr("10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
        state.PingTargets[i].Errors = static_cast<std::uint16_t>(i * 7);
    }
    state.IncomingTraffic = 123456789012;
    state.OutgoingTraffic = 9876543210;
    return state;
}

const MonitorState& Largest() {
    static const MonitorState state = LargestState();
    return state;
}

const std::string& LargestText() {
    static const std::string text = FormatConfigText(Largest(), "24.12.2026", "09:30:15");
    return text;
}

void ApplyConfigTextLargest(benchmark::State& state) {
    const std::string& text = LargestText();
    // Timed by hand: the state's end, ten thousand lines freed, is not part of a start.
    for (auto _ : state) {
        MonitorState s;
        const auto start = std::chrono::steady_clock::now();
        ApplyConfigText(s, text);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(s.StatisticLines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void FormatConfigTextLargest(benchmark::State& state) {
    const MonitorState& s = Largest();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = FormatConfigText(s, "24.12.2026", "09:30:15");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void ReadConfigFileLargest(benchmark::State& state) {
    FilePlatform p;
    {
        std::ofstream(Largest().ConfigFileName, std::ios::binary) << LargestText();
    }
    for (auto _ : state) {
        MonitorState s;
        s.ConfigFileName = Largest().ConfigFileName;
        const auto start = std::chrono::steady_clock::now();
        ReadConfigFile(s, p.platform);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (s.StatisticLines.size() != kTemplateLines || s.PingTargetCount != kTargets) {
            state.SkipWithError("the file did not read back");
            break;
        }
    }
}

// The peer of reading: open, read the same bytes, close.
void ReadSameBytes(benchmark::State& state) {
    const std::string path = Largest().ConfigFileName;
    {
        std::ofstream(path, std::ios::binary) << LargestText();
    }
    std::vector<char> buffer(LargestText().size() + 4096);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        ssize_t n;
        while ((n = read(fd, buffer.data() + total, buffer.size() - total)) > 0) total += static_cast<std::size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
}

void WriteConfigFileLargest(benchmark::State& state) {
    FilePlatform p;
    for (auto _ : state) WriteConfigFile(Largest(), p.platform);
    struct stat info {};
    if (stat(Largest().ConfigFileName.c_str(), &info) != 0 || (info.st_mode & 0777) != 0600) {
        state.SkipWithError("no private file was written");
    }
}

// The peer of writing: the same bytes replaced as durably, in bare calls: a private temporary
// file written and flushed, renamed over the old one, the folder flushed.
void ReplaceWithSameBytes(benchmark::State& state) {
    const std::string& text = LargestText();
    const std::string path = Largest().ConfigFileName;
    for (auto _ : state) {
        std::string temp = path + ".new-XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(fd, text.data() + written, text.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        fsync(fd);
        close(fd);
        rename(temp.c_str(), path.c_str());
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
    }
}

// ---- the report --------------------------------------------------------------------------

ReportValues Values() {
    ReportValues v;
    v.startDate = "24.12.2026";
    v.startTime = "09:30:15";
    v.trafficDate = "01.02.2026";
    v.trafficTime = "04:05:06";
    v.incoming = "123456789012";
    v.outgoing = "9876543210";
    v.internet = "10.77.0.2";
    v.internetDate = "25.12.2026";
    v.internetTime = "10:00:00";
    v.adapters = {{{"10.77.0.2"}}, {{"192.168.0.1", "192.168.0.2"}}};
    return v;
}

const std::vector<std::string>& ReportTemplate() {
    static const std::vector<std::string> lines = LongTemplate(kTemplateLines);
    return lines;
}

std::size_t TemplateBytes() {
    std::size_t bytes = 0;
    for (const auto& line : ReportTemplate()) bytes += line.size() + 2;
    return bytes;
}

void FormatStatisticReportLong(benchmark::State& state) {
    const ReportValues values = Values();
    for (auto _ : state) {
        const std::string report = FormatStatisticReport(ReportTemplate(), values);
        benchmark::DoNotOptimize(report.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TemplateBytes()));
    state.counters["lines"] = static_cast<double>(ReportTemplate().size());
}

// The floor: one pass over the same text into one output string, reserved once: each line
// looked through for underscores (where placeholders start) and appended whole with
// its line end; nothing is looked up or substituted.
void ScanAndCopySameText(benchmark::State& state) {
    const std::vector<std::string>& lines = ReportTemplate();
    const std::size_t bytes = TemplateBytes();
    for (auto _ : state) {
        std::string out;
        out.reserve(bytes);
        std::size_t underscores = 0;
        for (const auto& line : lines) {
            underscores += static_cast<std::size_t>(std::count(line.begin(), line.end(), '_'));
            out += line;
            out += "\r\n";
        }
        benchmark::DoNotOptimize(underscores);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The peer: one sed process with one s///g per placeholder over the same template in a file,
// its output to a file. Checked once to give the very bytes the report has.
void SedSameSubstitutions(benchmark::State& state) {
    const ReportValues v = Values();
    const std::string input = folder + "/template.txt";
    const std::string output = folder + "/report-sed.txt";
    {
        std::ofstream file(input, std::ios::binary);
        for (const auto& line : ReportTemplate()) file << line << "\r\n";
    }
    auto address = [](const IP_ADAPTER_INFO& a) {
        std::string text;
        for (const auto& ip : a.IpAddressList) text += (text.empty() ? "" : ", ") + ip;
        return text;
    };
    const std::pair<const char*, std::string> substitutions[] = {
        {"__DATE__", v.startDate},   {"__TIME__", v.startTime},   {"__TDTE__", v.trafficDate},
        {"__TTME__", v.trafficTime}, {"__INTR__", v.incoming},    {"__OUTR__", v.outgoing},
        {"__INET__", v.internet},    {"__IDTE__", v.internetDate}, {"__ITME__", v.internetTime},
        {"__ETH0__", address(v.adapters[0])}, {"__ETH1__", address(v.adapters[1])},
    };
    std::vector<std::string> argv{"/usr/bin/sed"};
    for (const auto& [name, value] : substitutions) {
        argv.push_back("-e");
        argv.push_back(std::string("s/") + name + "/" + value + "/g");
    }
    argv.push_back(input);
    if (TimedRun(argv, output.c_str()) < 0) {
        state.SkipWithError("sed could not be run");
        return;
    }
    std::ifstream in(output, std::ios::binary);
    std::ostringstream got;
    got << in.rdbuf();
    if (got.str() != FormatStatisticReport(ReportTemplate(), v)) {
        state.SkipWithError("sed's output differs from the report");
        return;
    }
    for (auto _ : state) {
        if (TimedRun(argv, output.c_str()) < 0) {
            state.SkipWithError("sed failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TemplateBytes()));
}

// Each figure is the median of three repetitions: the machine may be shared.
BENCHMARK(ApplyConfigTextLargest)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(ReadConfigFileLargest)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(ReadSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(FormatConfigTextLargest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(WriteConfigFileLargest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(ReplaceWithSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(FormatStatisticReportLong)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(ScanAndCopySameText)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(SedSameSubstitutions)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tessarin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char temp[] = "/tmp/tessarin-bench-XXXXXX";
    if (mkdtemp(temp) == nullptr) {
        std::cerr << "core_bench: no temporary folder\n";
        return 1;
    }
    tessarin::bench::folder = temp;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tessarin::bench::Shell("rm -rf '" + tessarin::bench::folder + "'");
    return 0;
}
