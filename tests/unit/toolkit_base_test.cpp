// The rules every toolkit shares (ToolkitBase): the title the executable's name gives, and what
// the user and the session do while the program waits: a close, a session end or a click
// handled inside the dial, a name look-up, the upload's pause, the library ping's wait and the
// question of a failed close. A close or end is carried out once the running handler has
// returned, and nothing starts after; on a toolkit whose session end may not wait (Windows),
// the session's end keeps what it keeps at once, inside the handler. The sim runs the real
// toolkits' rule, with either timing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/toolkit_base.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

TEST(ToolkitBase, TheTitleIsTheExecutablesFileNameWithoutItsExtension) {
    const struct {
        const char* path;
        const char* title;
    } rows[] = {
        {"/opt/tessarin/tessarin", "tessarin"},
        {"/opt/tessarin/tessarin.exe", "tessarin"},
        {"/home/user/tessarin.v2.exe", "tessarin.v2"},  // only the last extension goes
        {"/home/user/.tessarin", ".tessarin"},          // a leading dot is no extension
        {"tessarind", "tessarind"},
    };
    for (const auto& row : rows) EXPECT_EQ(TitleFromExecutable(row.path), row.title) << row.path;
}

using sim::kOnlineAddress;
using sim::kOnlineIf;
using sim::Monitor;
using sim::SimIpHelper;

enum class Wait { Dial, Lookup, UploadPause, RedialUploadPause, LibraryPing, StartUpDial };
enum class Act { Close, SessionEnd, Click };

const char* Name(Wait wait) {
    switch (wait) {
        case Wait::Dial: return "the dial";
        case Wait::Lookup: return "the server's look-up";
        case Wait::UploadPause: return "the upload's pause";
        case Wait::RedialUploadPause: return "the upload's pause after a redial";
        case Wait::LibraryPing: return "the library ping";
        case Wait::StartUpDial: return "the start-up's dial";
    }
    return "";
}

const char* Name(SessionEndTiming timing) {
    return timing == SessionEndTiming::AtOnce ? " (the session's end at once)" : "";
}

const char* Name(Act act) {
    switch (act) {
        case Act::Close: return "a close";
        case Act::SessionEnd: return "a session end";
        case Act::Click: return "a click";
    }
    return "";
}

// A monitor made to wait at `wait`, where `act` happens; `run` then starts what waits.
struct Scene {
    explicit Scene(Wait wait) : m(wait == Wait::LibraryPing ? IcmpMode::Library : IcmpMode::RawSocket) {}
    Monitor m;
    std::function<void()> run;
};

void Arrange(Scene& scene, Wait wait, const std::function<void()>& act) {
    Monitor& m = scene.m;
    switch (wait) {
        case Wait::Dial:
            m.StartOnline();
            m.internet.connected = false;
            m.internet.dialResult = kErrorSuccess;
            m.internet.onDial = [&m, act] {
                act();
                m.internet.connected = true;
            };
            scene.run = [&m] { m.NextTick(); };
            break;
        case Wait::Lookup:
        case Wait::UploadPause:
            m.StartOffline();
            m.internet.connected = true;
            m.ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
            if (wait == Wait::Lookup) {
                m.sockets.onLookup = act;
            } else {
                // The pause is the first pass of messages after the server's look-up.
                m.sockets.onLookup = [&m, act] { m.toolkit.onProcessMessages = act; };
            }
            m.State().PingClock = m.State().PingInterval;  // this tick checks again
            scene.run = [&m] { m.NextTick(); };
            break;
        case Wait::RedialUploadPause:
            // Lost, dialled again, and the new connection's upload pauses.
            m.StartOnline();
            m.internet.connected = false;
            m.internet.dialResult = kErrorSuccess;
            m.internet.onDial = [&m] { m.internet.connected = true; };
            m.sockets.onLookup = [&m, act] { m.toolkit.onProcessMessages = act; };
            scene.run = [&m] { m.NextTick(); };
            break;
        case Wait::LibraryPing:
            m.StartOnline();
            m.icmpLibrary.onSend = act;
            scene.run = [&m] { m.NextTick(); };
            break;
        case Wait::StartUpDial:
            m.internet.connected = false;
            m.internet.dialResult = kErrorSuccess;
            m.internet.onDial = [&m, act] {
                act();
                m.internet.connected = true;
            };
            scene.run = [&m] { m.Start(); };
            break;
    }
}

TEST(DeferredClose, ACloseOrEndInsideAWaitIsCarriedOutOnceAfterItAndNothingStartsThen) {
    for (SessionEndTiming timing : {SessionEndTiming::AfterTheRunningHandler, SessionEndTiming::AtOnce}) {
        for (Wait wait : {Wait::Dial, Wait::Lookup, Wait::UploadPause, Wait::RedialUploadPause,
                          Wait::LibraryPing, Wait::StartUpDial}) {
            // Windows' library ping blocks without passing messages: nothing arrives inside it.
            if (timing == SessionEndTiming::AtOnce && wait == Wait::LibraryPing) continue;
            for (Act act : {Act::Close, Act::SessionEnd}) {
                SCOPED_TRACE(std::string(Name(act)) + " inside " + Name(wait) + Name(timing));
                const bool endsAtOnce = act == Act::SessionEnd && timing == SessionEndTiming::AtOnce;
                Scene scene(wait);
                Monitor& m = scene.m;
                m.toolkit.SetSessionEndTimingForTesting(timing);
                bool acted = false;
                bool openRightAfter = false;
                int writesRightAfter = 0;
                Arrange(scene, wait, [&] {
                    acted = true;
                    m.State().IncomingTraffic = 777;
                    if (act == Act::Close) {
                        EXPECT_FALSE(m.toolkit.RequestClose());  // not yet: a handler runs
                    } else {
                        m.toolkit.EndSession();
                    }
                    openRightAfter = m.toolkit.WindowOpen();
                    writesRightAfter = m.files.writes;
                    EXPECT_TRUE(m.toolkit.CloseRequested());
                });
                // The first start also creates the file.
                const int writesBefore = m.files.writes + (wait == Wait::StartUpDial ? 1 : 0);
                const std::size_t uploadsBefore = m.internet.ftpCalls.size();
                const std::vector<MIB_IPFORWARDROW> routesBefore = m.ipHelper.routes;

                scene.run();

                ASSERT_TRUE(acted);
                EXPECT_EQ(openRightAfter, !endsAtOnce);
                EXPECT_EQ(writesRightAfter, writesBefore + (endsAtOnce ? 1 : 0));
                EXPECT_FALSE(m.toolkit.WindowOpen());
                EXPECT_EQ(m.files.writes, writesBefore + 1);  // the close's save, once
                const std::string& file = m.files.files.at(m.State().ConfigFileName);
                EXPECT_NE(file.find("[IncomingTraffic ]=777\r\n"), std::string::npos);
                EXPECT_EQ(m.internet.ftpCalls.size(), uploadsBefore);  // no upload began after it
                EXPECT_EQ(m.ipHelper.routes, routesBefore);
                EXPECT_TRUE(m.toolkit.errorBoxes.empty());
                EXPECT_EQ(m.form.Bursts().Pinger(), nullptr);

                // Afterwards nothing runs: no tick, no check, no request.
                const int queries = m.internet.stateQueries;
                const std::size_t sent = m.sockets.sent.size();
                const std::size_t echoes = m.icmpLibrary.echoes.size();
                m.toolkit.RunFor(60000);
                m.toolkit.ClickPingButton();
                EXPECT_EQ(m.internet.stateQueries, queries);
                EXPECT_EQ(m.sockets.sent.size(), sent);
                EXPECT_EQ(m.icmpLibrary.echoes.size(), echoes);
                EXPECT_EQ(m.files.writes, writesBefore + 1);
            }
        }
    }
}

TEST(DeferredClose, AClickInsideAWaitIsHandledAndTheMonitorGoesOn) {
    for (Wait wait : {Wait::Dial, Wait::Lookup, Wait::UploadPause, Wait::RedialUploadPause,
                      Wait::LibraryPing}) {
        SCOPED_TRACE(std::string(Name(Act::Click)) + " inside " + Name(wait));
        Scene scene(wait);
        Monitor& m = scene.m;
        Arrange(scene, wait, [&] { m.toolkit.ClickPingButton(); });

        scene.run();

        EXPECT_NE(std::find(m.toolkit.events.begin(), m.toolkit.events.end(), "OnPingButton"),
                  m.toolkit.events.end());
        EXPECT_TRUE(m.toolkit.WindowOpen());
        EXPECT_FALSE(m.toolkit.CloseRequested());
        EXPECT_TRUE(m.View().timerEnabled);
        EXPECT_TRUE(m.toolkit.errorBoxes.empty());
        EXPECT_TRUE(m.State().Connected);
    }
}

TEST(DeferredClose, AFailedSaveOfADeferredCloseKeepsTheMonitorRunning) {
    Scene scene(Wait::Dial);
    Monitor& m = scene.m;
    Arrange(scene, Wait::Dial, [&] {
        m.files.writeFailure = "No space left on device";
        m.toolkit.RequestClose();
    });
    scene.run();
    EXPECT_EQ(m.toolkit.closeQuestions.size(), 1u);
    EXPECT_TRUE(m.toolkit.WindowOpen());
    EXPECT_FALSE(m.toolkit.CloseRequested());
    EXPECT_TRUE(m.View().timerEnabled);
    m.files.writeFailure.clear();
    EXPECT_TRUE(m.toolkit.RequestClose());
}

// The question of a failed close is a box with a loop of its own: a second close or the
// session's end can arrive while it waits for the answer. Either is carried out once the
// question has been answered (keep the window), and is not left pending with the window
// open and the monitor stopped.
TEST(DeferredClose, ACloseOrEndWhileTheCloseQuestionIsOpenIsCarriedOutAfterIt) {
    for (SessionEndTiming timing : {SessionEndTiming::AfterTheRunningHandler, SessionEndTiming::AtOnce}) {
        for (Act act : {Act::Close, Act::SessionEnd}) {
            SCOPED_TRACE(std::string(Name(act)) + " while the question is open" + Name(timing));
            Monitor m;
            m.toolkit.SetSessionEndTimingForTesting(timing);
            m.StartOnline();
            m.State().IncomingTraffic = 777;
            m.files.writeFailure = "No space left on device";
            const int writesBefore = m.files.writes;
            m.toolkit.whileCloseQuestionOpen = [&] {
                m.files.writeFailure.clear();  // the next save works
                if (act == Act::Close) {
                    EXPECT_FALSE(m.toolkit.RequestClose());
                } else {
                    m.toolkit.EndSession();
                }
                EXPECT_TRUE(m.toolkit.CloseRequested());
            };

            EXPECT_FALSE(m.toolkit.RequestClose());  // this close was kept open by the answer

            EXPECT_EQ(m.toolkit.closeQuestions.size(), 1u);
            EXPECT_FALSE(m.toolkit.WindowOpen());
            EXPECT_FALSE(m.toolkit.View().timerEnabled);
            EXPECT_EQ(m.files.writes, writesBefore + 1);
            const std::string& file = m.files.files.at(m.State().ConfigFileName);
            EXPECT_NE(file.find("[IncomingTraffic ]=777\r\n"), std::string::npos);
            EXPECT_EQ(m.form.Bursts().Pinger(), nullptr);
            const int queries = m.internet.stateQueries;
            m.toolkit.RunFor(60000);
            EXPECT_EQ(m.internet.stateQueries, queries);
            EXPECT_EQ(m.files.writes, writesBefore + 1);
        }
    }
}

}  // namespace
}  // namespace tessarin
