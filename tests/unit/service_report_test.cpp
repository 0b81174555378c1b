// What the service manager is told by the program, against the simulated platform: ready once
// the first connection check ran, the status line when the connection, the address or the last
// upload changed, a sign of life from each tick, the stop at the session's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/service_report.h"
#include "app/single_instance_guard.h"
#include "net/socket_library.h"
#include "platform/sim/sim_service_manager.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::size_t Count(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

std::vector<std::string> Statuses(const std::vector<std::string>& messages) {
    std::vector<std::string> statuses;
    for (const std::string& m : messages) {
        if (StartsWith(m, "STATUS=")) statuses.push_back(m.substr(7));
    }
    return statuses;
}

// One program run on the sim with a service manager; `user` acts inside the message loop.
struct ServiceRun {
    explicit ServiceRun(bool online, std::shared_ptr<sim::SimMutexNamespace> mutexes =
                                         std::make_shared<sim::SimMutexNamespace>())
        : process(files, std::move(mutexes)) {
        Winsock() = WinsockUnit{};
        Guard() = GuardUnit{};
        process.sockets.hosts[sim::kDefaultServer] = HostEntry{4, {sim::kDefaultServerAddress}};
        process.internet.connected = online;
        if (online) {
            process.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(sim::kOnlineAddress, sim::kOnlineIf)};
            process.ipHelper.interfaces[sim::kOnlineIf] = {};
        } else {
            process.internet.dialResult = kErrorNoConnection;
        }
    }

    int Run(std::function<void(sim::SimToolkit&)> user) {
        process.toolkit.onRun = std::move(user);
        Platform& p = process.platform;
        Platform withManager{p.kernel,  p.files,       p.toolkit,  p.internet,   p.ipHelper,
                             p.sockets, p.icmpLibrary, p.eventLog, p.fileViewer, manager};
        return RunProgram(withManager);
    }

    sim::SimFiles files;
    sim::SimProcess process;
    sim::SimServiceManager manager;
};

TEST(ServiceReport, ReadyOnceTheFirstCheckAndItsUploadRan) {
    ServiceRun run(true);
    std::vector<std::string> atLoop;
    run.Run([&](sim::SimToolkit& toolkit) {
        atLoop = run.manager.messages;
        toolkit.EndSession();
    });
    ASSERT_GE(atLoop.size(), 3u);
    EXPECT_EQ(atLoop[0], "TICK=1000");  // the default IntervalDuration
    EXPECT_EQ(atLoop[1], "READY=1");
    // The address found and the upload made by the first check are in the first status line.
    EXPECT_TRUE(StartsWith(atLoop[2], "STATUS=Connected as 80.128.4.17 since ")) << atLoop[2];
    EXPECT_NE(atLoop[2].find("; last upload arrived "), std::string::npos) << atLoop[2];
    EXPECT_EQ(run.process.internet.uploads.size(), 1u);
}

TEST(ServiceReport, ReadyAlsoWithoutAConnection) {
    ServiceRun run(false);
    run.Run([](sim::SimToolkit& toolkit) { toolkit.EndSession(); });
    ASSERT_GE(run.manager.messages.size(), 3u);
    EXPECT_EQ(run.manager.messages[1], "READY=1");
    EXPECT_EQ(run.manager.messages[2], "STATUS=Not connected; no upload yet");
}

TEST(ServiceReport, EachTickIsASignOfLifeAndOnlyAChangeIsAStatus) {
    ServiceRun run(true);
    std::vector<std::string> afterQuietTicks;
    run.Run([&](sim::SimToolkit& toolkit) {
        toolkit.RunFor(5000);
        afterQuietTicks = run.manager.messages;
        // The line goes and the redial fails; then it is back, and its upload fails.
        run.process.internet.connected = false;
        run.process.internet.dialResult = kErrorNoConnection;
        toolkit.RunFor(1000);
        run.process.internet.connected = true;
        run.process.internet.putFails = true;
        toolkit.RunFor(181000);  // without a connection it is checked every PingInterval
        toolkit.EndSession();
    });
    EXPECT_EQ(Count(afterQuietTicks, "WATCHDOG=1"), 5u);
    EXPECT_EQ(Statuses(afterQuietTicks).size(), 1u) << "nothing changed in five ticks";
    const std::vector<std::string> statuses = Statuses(run.manager.messages);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_TRUE(StartsWith(statuses[1], "Not connected; last upload arrived ")) << statuses[1];
    EXPECT_TRUE(StartsWith(statuses[2], "Connected as 80.128.4.17 since ")) << statuses[2];
    EXPECT_NE(statuses[2].find("; last upload failed "), std::string::npos) << statuses[2];
}

TEST(ServiceReport, TheStopIsToldOnceAtTheSessionsEndOrAClose) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the window closed" : "the session ended");
        ServiceRun run(true);
        run.Run([&](sim::SimToolkit& toolkit) {
            toolkit.RunFor(2000);
            if (close) {
                toolkit.RequestClose();
            } else {
                toolkit.EndSession();
            }
        });
        ASSERT_FALSE(run.manager.messages.empty());
        EXPECT_EQ(run.manager.messages.back(), "STOPPING=1");
        EXPECT_EQ(Count(run.manager.messages, "STOPPING=1"), 1u);
    }
}

TEST(ServiceReport, ASecondCopyIsNeverReady) {
    auto mutexes = std::make_shared<sim::SimMutexNamespace>();
    mutexes->openHandles[kGuardMutexName] = 1;
    ServiceRun run(true, mutexes);
    EXPECT_EQ(run.Run([](sim::SimToolkit& toolkit) { toolkit.EndSession(); }), 0);
    EXPECT_TRUE(run.manager.messages.empty());
}

TEST(ServiceStatusText, EachStateAndOutcome) {
    const IPv4Address address = sim::Octets(10, 77, 0, 2);
    const struct {
        bool connected;
        LastUpload last;
        const char* text;
    } cases[] = {
        {true, {LastUpload::Outcome::None, ""}, "Connected as 10.77.0.2 since 01.02.2025 10:11:12; no upload yet"},
        {true, {LastUpload::Outcome::Arrived, "01.02.2025 10:11:13"},
         "Connected as 10.77.0.2 since 01.02.2025 10:11:12; last upload arrived 01.02.2025 10:11:13"},
        {false, {LastUpload::Outcome::Failed, "01.02.2025 10:11:13"},
         "Not connected; last upload failed 01.02.2025 10:11:13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceStatusText(c.connected, address, "01.02.2025 10:11:12", c.last), c.text);
    }
}

}  // namespace
}  // namespace tessarin
