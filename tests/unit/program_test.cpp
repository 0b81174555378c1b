// The program's start and stop order: the socket library, the ICMP probe and the guard
// before the window, the title, the window's loop and close, and the stops in reverse after
// it; against the simulated platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/single_instance_guard.h"
#include "net/socket_library.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/line_metrics.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

std::size_t Count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

TEST(RunProgram, StartsBothUnitsBeforeItsWindowAndStopsThemAtTheEnd) {
    for (const bool secondCopy : {false, true}) {
        SCOPED_TRACE(secondCopy ? "second copy" : "first copy");
        auto mutexes = std::make_shared<sim::SimMutexNamespace>();
        if (secondCopy) mutexes->openHandles[kGuardMutexName] = 1;
        sim::SimFiles machineFiles;
        sim::SimProcess p(machineFiles, mutexes);
        Winsock() = WinsockUnit{};
        Guard() = GuardUnit{};
        p.sockets.rawSocketsAllowed = false;  // mode 0: the probe keeps the library loaded
        // Online, so the window's first tick pings in the mode the probe found.
        p.internet.connected = true;
        p.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(sim::kOnlineAddress, sim::kOnlineIf)};
        p.ipHelper.interfaces[sim::kOnlineIf] = {};
        bool ranWithBothUnits = false;
        p.toolkit.onRun = [&](sim::SimToolkit& toolkit) {
            toolkit.RunFor(1000);
            ranWithBothUnits = Winsock().WinsockStarted && Count(p.icmpLibrary.calls, "LoadLibraryA") == 1 &&
                               Count(p.icmpLibrary.calls, "FreeLibrary") == 0 &&
                               Count(p.sockets.calls, "WSACleanup") == 0;
            toolkit.RequestClose();
        };

        EXPECT_EQ(RunProgram(p.platform), 0);

        EXPECT_EQ(ranWithBothUnits, !secondCopy);
        // The window's pings went through the library the probe loaded.
        EXPECT_EQ(p.icmpLibrary.echoes.size(), secondCopy ? 0u : 1u);
        ASSERT_GE(p.sockets.calls.size(), 4u);
        EXPECT_EQ(p.sockets.calls[0], "WSAStartup");
        EXPECT_EQ(p.sockets.calls[1], "socket");  // the probe, right after the start
        const std::size_t n = p.sockets.calls.size();
        EXPECT_EQ(p.sockets.calls[n - 2], "WSACancelBlockingCall");
        EXPECT_EQ(p.sockets.calls[n - 1], "WSACleanup");
        EXPECT_EQ(Count(p.icmpLibrary.calls, "FreeLibrary"), 1u);
    }
}

TEST(RunProgram, TellsTheRecorderAlongsideWhatTheHistoryIsToldAndLogsTheStartAndTheStop) {
    for (const bool secondCopy : {false, true}) {
        SCOPED_TRACE(secondCopy ? "second copy" : "first copy");
        auto mutexes = std::make_shared<sim::SimMutexNamespace>();
        if (secondCopy) mutexes->openHandles[kGuardMutexName] = 1;
        sim::SimFiles machineFiles;
        sim::SimProcess p(machineFiles, mutexes);
        Winsock() = WinsockUnit{};
        Guard() = GuardUnit{};
        p.internet.connected = true;
        p.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(sim::kOnlineAddress, sim::kOnlineIf)};
        p.ipHelper.interfaces[sim::kOnlineIf] = {};
        p.toolkit.onRun = [](sim::SimToolkit& toolkit) {
            toolkit.RunFor(1000);
            toolkit.RequestClose();
        };
        sim::SimUtcClock clock(1747742400000, p.kernel);
        LineMetrics alongside(clock);

        EXPECT_EQ(RunProgram(p.platform, {}, &alongside), 0);

        const LineMetricsSnapshot seen = alongside.Snapshot();
        EXPECT_EQ(seen.changes.found, secondCopy ? 0u : 1u);
        EXPECT_EQ(seen.connected, !secondCopy);
        EXPECT_EQ(seen.address, secondCopy ? "" : "80.128.4.17");
        const std::vector<std::string>& lines = p.eventLog.lines;
        const auto started = std::find(lines.begin(), lines.end(), "Internet Tessarin V2.0 started");
        const auto stopped = std::find(lines.begin(), lines.end(), "Internet Tessarin V2.0 stopped");
        // A copy the guard refuses neither starts nor stops.
        EXPECT_EQ(started == lines.end(), secondCopy);
        EXPECT_EQ(stopped == lines.end(), secondCopy);
        if (!secondCopy) {
            EXPECT_EQ(started, lines.begin());
            EXPECT_EQ(stopped, lines.end() - 1);
        }
    }
}

using sim::SimFiles;
using sim::SimToolkit;

// One simulated process, with the mutexes and files of the machine it runs on.
struct Process : sim::SimProcess {
    Process(std::shared_ptr<sim::SimMutexNamespace> mutexes, SimFiles& files)
        : SimProcess(files, std::move(mutexes)) {}
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { Guard() = GuardUnit{}; }
    std::shared_ptr<sim::SimMutexNamespace> mutexes = std::make_shared<sim::SimMutexNamespace>();
    SimFiles files;
};

TEST_F(ProgramTest, RunsGuardTitleWindowLoopAndCloseInOrderAndReleasesTheGuard) {
    Process first(mutexes, files);
    std::string titleAtCreation;
    first.toolkit.onRun = [&](SimToolkit& toolkit) {
        titleAtCreation = toolkit.Title();
        EXPECT_EQ(mutexes->openHandles.count(kGuardMutexName), 1u);
        toolkit.RequestClose();
    };
    EXPECT_EQ(RunProgram(first.platform), 0);
    EXPECT_EQ(titleAtCreation, "Internet Tessarin V2.0");
    EXPECT_EQ(first.toolkit.events,
              (std::vector<std::string>{"FormCreate", "FormShow", "Run", "FormClose",
                                        "DestroyMainWindow"}));
    EXPECT_TRUE(mutexes->openHandles.empty());
    EXPECT_EQ(files.writes, 2);  // created at start, rewritten at close
}

}  // namespace
}  // namespace tessarin
