// The connection watch against the simulated platform: each check, the announcement and the
// unattended redial, and the Internet address taken from the sorted forward table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::kOnlineAddress;
using sim::kOnlineIf;
using sim::Monitor;
using sim::Octets;
using sim::Route;
using sim::SimIpHelper;

constexpr const char* kBefore = "(before)";

TEST(ConnectionWatch, EachCheckActsOnTheConnectionItFinds) {
    const struct {
        const char* name;
        bool connected;  // Connected before the check
        bool online;     // the state query's answer
        std::uint32_t dialResult;
        const char* status;  // afterwards; nullptr: left as it was
        bool connectedAfter;
        bool newBaseline;
    } rows[] = {
        {"lost while unknown, dial succeeds", false, false, 0,
         "Internetconnection (re)established", true, true},
        {"lost while unknown, dial answers 87", false, false, 87, "Error: Invalid Parameter",
         false, false},
        {"lost while unknown, dial answers 668", false, false, 668, "unknown Error occured",
         false, false},
        {"lost while known, dial succeeds", true, false, 0, "Internetconnection (re)established",
         true, true},
        {"lost while known, dial answers 87", true, false, 87, "Error: Invalid Parameter", false,
         false},
        {"lost while known, dial answers 623", true, false, 623, "unknown Error occured", false,
         false},
        {"found while unknown", false, true, 0, "Internetconnection found", true, false},
        {"still there while known", true, true, 0, nullptr, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        if (row.connected) m.StartOnline(); else m.StartOffline();
        ASSERT_EQ(m.State().Connected, row.connected);
        m.internet.connected = row.online;
        m.internet.dialResult = row.dialResult;
        m.ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        m.State().PingsDue = 0;
        m.State().LastInOctets = 1234;
        m.State().LastOutOctets = 5678;
        m.View().statusText = kBefore;
        const std::size_t dials = m.internet.dials.size();
        const int tableCalls = m.ipHelper.tableCalls;
        std::string statusInDial;
        bool timerInDial = true;
        m.internet.onDial = [&] {
            statusInDial = m.View().statusText;
            timerInDial = m.View().timerEnabled;
        };

        m.form.Watch().CheckConnection();

        const bool dialled = !row.online;
        EXPECT_EQ(m.internet.dials.size() - dials, dialled ? 1u : 0u);
        if (dialled) {
            EXPECT_EQ(statusInDial, "Internetconnetion lost");
            EXPECT_FALSE(timerInDial);
        }
        EXPECT_TRUE(m.View().timerEnabled);
        EXPECT_EQ(m.View().statusText, row.status != nullptr ? row.status : kBefore);
        EXPECT_EQ(m.State().Connected, row.connectedAfter);
        // Every loss and every announcement asks for a burst; a silent check does not.
        EXPECT_EQ(m.PingsDue(), row.status != nullptr ? 3 : 0);
        EXPECT_EQ(m.State().LastInOctets, row.newBaseline ? -1 : 1234);
        EXPECT_EQ(m.State().LastOutOctets, row.newBaseline ? -1 : 5678);
        // Only the two announcement paths look for the address.
        const bool announced = row.status != nullptr && row.connectedAfter;
        // One reading of the table serves the address look-up and the upload's route step.
        EXPECT_EQ(m.ipHelper.tableCalls - tableCalls, announced ? 1 : 0);
    }
}

TEST(ConnectionWatch, DialsTheEntryUnattendedOnTheApplicationWindow) {
    const struct {
        const char* name;
        std::optional<std::string> entry;  // none: a null pointer
    } rows[] = {
        {"T-Online", "T-Online"},
        {"Arcor DSL", "Arcor DSL"},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOffline();
        m.State().ISP_SystemeName = row.name;
        m.form.Watch().CheckConnection();
        ASSERT_EQ(m.internet.dials.size(), 2u);
        const auto& dial = m.internet.dials.back();
        EXPECT_EQ(dial.entry, row.entry);
        EXPECT_EQ(dial.flags, 0x8000u);
        EXPECT_EQ(dial.parent, sim::SimToolkit::kApplicationWindow);
    }
}

TEST(ConnectionWatch, ConnectionUpAtStartIsAnnouncedOnceAndLaterChecksStaySilent) {
    Monitor m;
    m.StartOnline();
    EXPECT_EQ(m.View().statusText, "Internetconnection found");
    EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  80.128.4.17");
    EXPECT_EQ(m.View().captions[Caption::InternetSince], "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(m.State().InternetIfIndex, kOnlineIf);
    EXPECT_TRUE(m.internet.dials.empty());
    const int tableCalls = m.ipHelper.tableCalls;
    m.State().PingsDue = 0;  // no burst, so the status line keeps the announcement

    m.toolkit.RunFor(10000);

    EXPECT_EQ(m.internet.stateQueries, 11);
    EXPECT_EQ(m.ipHelper.tableCalls, tableCalls);
    EXPECT_EQ(m.View().statusText, "Internetconnection found");
    EXPECT_EQ(m.View().captions[Caption::InternetSince], "since: 24.12.2026 at 09:30:15");
    EXPECT_TRUE(m.internet.dials.empty());
}

TEST(ConnectionWatch, RedialShowsTheNewAddressAndTimeAndTheMeterStartsAfresh) {
    Monitor m;
    m.StartOnline();
    m.ipHelper.interfaces[kOnlineIf] = {1000, 500};
    m.NextTick();  // the meter's first reading
    // The link drops; the dial brings up another one whose counters are ahead of the old ones.
    m.internet.connected = false;
    m.internet.onDial = [&] {
        m.kernel.AdvanceClock(90000);
        m.ipHelper.routes = {SimIpHelper::DefaultRoute(Octets(217, 5, 98, 12), 9)};
        m.ipHelper.interfaces[9] = {6000, 9000};
    };
    m.NextTick();

    // The redial made three replies due: the same tick began the burst.
    EXPECT_EQ(m.View().statusText.rfind("pinging ", 0), 0u);
    EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  217.5.98.12");
    EXPECT_EQ(m.View().captions[Caption::InternetSince], "since: 24.12.2026 at 09:31:47");
    EXPECT_EQ(m.State().InternetIfIndex, 9u);
    EXPECT_TRUE(m.State().Connected);
    EXPECT_EQ(m.PingsDue(), 3);
    // Metered in the same tick, but only as the new baseline.
    EXPECT_EQ(m.State().IncomingTraffic, 0);
    EXPECT_EQ(m.State().OutgoingTraffic, 0);

    m.internet.onDial = nullptr;
    m.ipHelper.interfaces[9] = {6400, 9100};
    m.NextTick();
    EXPECT_EQ(m.State().IncomingTraffic, 400);
    EXPECT_EQ(m.State().OutgoingTraffic, 100);
    EXPECT_EQ(m.View().captions[Caption::BytesIn], "400 Bytes");
}

TEST(ConnectionWatch, AnnouncementAfterALossKeepsTheTrafficBaseline) {
    Monitor m;
    m.StartOnline();
    m.ipHelper.interfaces[kOnlineIf] = {1000, 500};
    m.NextTick();  // the meter's first reading
    m.internet.connected = false;
    m.internet.dialResult = kErrorNoConnection;
    m.NextTick();
    ASSERT_FALSE(m.State().Connected);

    m.State().PingInterval = 0;  // the next waiting tick checks again
    m.internet.connected = true;
    m.ipHelper.interfaces[kOnlineIf] = {1800, 650};
    m.NextTick();
    EXPECT_EQ(m.View().statusText, "Internetconnection found");
    EXPECT_EQ(m.View().captions[Caption::InternetSince], "since: 24.12.2026 at 09:30:18");
    EXPECT_EQ(m.PingsDue(), 3);

    m.NextTick();  // counted from the reading taken before the loss
    EXPECT_EQ(m.State().IncomingTraffic, 800);
    EXPECT_EQ(m.State().OutgoingTraffic, 150);
}

TEST(ConnectionWatch, FailedDialStepEnablesTheTimerAndTheNextCheckAnnouncesAgain) {
    Monitor m;
    bool timerInDial = true;
    m.internet.onDial = [&] {
        timerInDial = m.View().timerEnabled;
        m.internet.connected = true;  // the link came up, but the dial did not answer
        m.ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        throw std::runtime_error("dialer crashed");
    };
    m.StartOffline();  // the start-up check dials at once

    EXPECT_EQ(m.toolkit.errorBoxes, std::vector<std::string>{"dialer crashed"});
    EXPECT_FALSE(timerInDial);
    EXPECT_TRUE(m.View().timerEnabled);
    EXPECT_FALSE(m.State().Connected);
    EXPECT_EQ(m.View().statusText, "Internetconnetion lost");

    m.internet.onDial = nullptr;
    m.form.Watch().CheckConnection();
    EXPECT_EQ(m.View().statusText, "Internetconnection found");
    EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  80.128.4.17");
    EXPECT_TRUE(m.State().Connected);
    EXPECT_EQ(m.PingsDue(), 3);
    EXPECT_EQ(m.internet.dials.size(), 1u);
}

TEST(ConnectionWatch, AFailingUploadIsOneErrorForItsConnectionWhichIsMadeAllTheSame) {
    // Both ways a connection comes: found by a check, made by a redial.
    for (const bool redial : {false, true}) {
        SCOPED_TRACE(redial ? "redial" : "found");
        Monitor m;
        m.StartAnnounced();
        m.ipHelper.interfaces[kOnlineIf] = {1000, 500};
        m.NextTick();  // the meter's first reading
        ASSERT_FALSE(m.sockets.sent.empty());
        const Socket oldSocket = m.sockets.sent.back().socket;
        m.internet.onPut = [] { throw std::runtime_error("the client failed"); };
        if (redial) m.internet.connected = false; else m.internet.renewed = true;
        m.State().PingsDue = 0;

        m.NextTick();

        EXPECT_EQ(m.toolkit.errorBoxes, std::vector<std::string>{"the client failed"});
        EXPECT_TRUE(m.State().Connected);
        EXPECT_EQ(m.PingsDue(), 3);
        EXPECT_EQ(m.State().LastInOctets, redial ? -1 : 1000);
        // Later ticks meter and ping that connection and announce it no more.
        const std::size_t uploads = m.internet.ftpCalls.size();
        const std::size_t pings = m.sockets.sent.size();
        m.ipHelper.interfaces[kOnlineIf] = {1400, 600};
        for (int i = 0; i < 3; ++i) m.NextTick();
        EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
        EXPECT_EQ(m.internet.ftpCalls.size(), uploads);
        ASSERT_GT(m.sockets.sent.size(), pings);
        EXPECT_EQ(m.sockets.sent.back().socket != oldSocket, redial);  // a redial renews the pinger
        EXPECT_EQ(m.State().IncomingTraffic, redial ? 0 : 400);
        // The next connection uploads again.
        m.internet.onPut = nullptr;
        m.internet.renewed = true;
        m.NextTick();
        EXPECT_GT(m.internet.ftpCalls.size(), uploads);
        EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
    }
}

TEST(ConnectionWatch, AddressIsTheFirstDefaultRouteOfTheSortedTable) {
    const IPv4Address none = 0;
    const struct {
        const char* name;
        std::vector<MIB_IPFORWARDROW> routes;
        std::optional<std::uint32_t> tableAnswer;
        IPv4Address address;  // 0: nothing found
        std::uint32_t ifIndex;
    } rows[] = {
        {"one default route among others",
         {Route(Octets(10, 0, 0, 0), Octets(255, 0, 0, 0), Octets(10, 0, 0, 1), 2),
          SimIpHelper::DefaultRoute(Octets(62, 1, 2, 3), 7)},
         std::nullopt, Octets(62, 1, 2, 3), 7},
        {"two default routes, the lower next hop sorts first",
         {SimIpHelper::DefaultRoute(Octets(192, 168, 0, 20), 4),
          SimIpHelper::DefaultRoute(Octets(192, 168, 0, 10), 5)},
         std::nullopt, Octets(192, 168, 0, 10), 5},
        {"two default routes, the lower protocol sorts first",
         {SimIpHelper::DefaultRoute(Octets(10, 0, 0, 1), 3, 3),
          SimIpHelper::DefaultRoute(Octets(192, 168, 0, 1), 8, 2)},
         std::nullopt, Octets(192, 168, 0, 1), 8},
        {"a route to 0.0.0.0 with a mask is no default route",
         {SimIpHelper::DefaultRoute(Octets(62, 1, 2, 3), 7),
          Route(0, Octets(128, 0, 0, 0), Octets(10, 9, 9, 9), 9, 1)},
         std::nullopt, Octets(62, 1, 2, 3), 7},
        {"no default route",
         {Route(Octets(10, 0, 0, 0), Octets(255, 0, 0, 0), Octets(10, 0, 0, 1), 2)},
         std::nullopt, none, 0},
        {"empty table", {}, std::nullopt, none, 0},
        {"the table read answering 111", {SimIpHelper::DefaultRoute(Octets(62, 1, 2, 3), 7)},
         kErrorBufferOverflow, none, 0},
        {"the table read failing", {SimIpHelper::DefaultRoute(Octets(62, 1, 2, 3), 7)},
         kErrorInvalidParameter, none, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOffline();  // nothing looked up yet
        ASSERT_EQ(m.ipHelper.tableCalls, 0);
        m.ipHelper.routes = row.routes;
        m.ipHelper.tableAnswer = row.tableAnswer;
        m.internet.connected = true;
        m.kernel.AdvanceClock(60000);

        m.form.Watch().CheckConnection();

        EXPECT_EQ(m.View().statusText, "Internetconnection found");
        // One read for the address and the upload's route step alike.
        EXPECT_EQ(m.ipHelper.tableCalls, 1);
        EXPECT_EQ(m.State().InternetAddress, row.address);
        EXPECT_EQ(m.State().InternetIfIndex, row.ifIndex);
        EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  " + AddrToStr(row.address));
        // Nothing found at the first announcement: the zero date-time value.
        EXPECT_EQ(m.View().captions[Caption::InternetSince],
                  row.address != none ? "since: 24.12.2026 at 09:31:15"
                                      : "since: 30.12.1899 at 00:00:00");
    }
}

TEST(ConnectionWatch, WithoutADefaultRouteTheLabelsShowThePreviousAddressAgain) {
    Monitor m;
    m.StartOnline();
    m.internet.connected = false;
    m.internet.onDial = [&] {
        m.ipHelper.routes.clear();
        m.kernel.AdvanceClock(45000);
    };
    m.View().captions[Caption::InternetAddress].clear();
    m.View().captions[Caption::InternetSince].clear();

    m.form.Watch().CheckConnection();

    EXPECT_EQ(m.View().statusText, "Internetconnection (re)established");
    EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  80.128.4.17");
    EXPECT_EQ(m.View().captions[Caption::InternetSince], "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(m.State().InternetAddress, kOnlineAddress);
    EXPECT_EQ(m.State().InternetIfIndex, kOnlineIf);
    EXPECT_EQ(m.State().InternetSinceTime, (TimeValue{9, 30, 15, 0}));
}

TEST(ConnectionWatch, AConnectionThatWentAndCameBackBetweenTwoChecksIsAnnouncedAsNew) {
    Monitor m;
    m.StartOnline();
    m.ipHelper.interfaces[kOnlineIf] = {1000, 1000};
    m.form.Meter().UpdateTraffic();
    const std::size_t uploads = m.internet.ftpCalls.size();
    // The link was recreated with another index and its default route came back.
    m.ipHelper.routes = {SimIpHelper::DefaultRoute(Octets(80, 128, 9, 9), 8)};
    m.ipHelper.interfaces[8] = {50, 60};
    m.internet.renewed = true;
    m.View().statusText = kBefore;
    m.State().PingsDue = 0;

    m.form.Watch().CheckConnection();

    EXPECT_EQ(m.View().statusText, "Internetconnection found");
    EXPECT_TRUE(m.internet.dials.empty());
    EXPECT_EQ(m.State().InternetAddress, Octets(80, 128, 9, 9));
    EXPECT_EQ(m.State().InternetIfIndex, 8u);
    EXPECT_EQ(m.View().captions[Caption::InternetAddress], "IP :  80.128.9.9");
    EXPECT_GT(m.internet.ftpCalls.size(), uploads);
    EXPECT_EQ(m.PingsDue(), 3);
    // The new interface's counters are a baseline, then counted.
    m.form.Meter().UpdateTraffic();
    m.ipHelper.interfaces[8] = {150, 90};
    m.form.Meter().UpdateTraffic();
    EXPECT_EQ(m.State().IncomingTraffic, 100);
    EXPECT_EQ(m.State().OutgoingTraffic, 30);
    // The next check finds the same connection: silent again.
    m.View().statusText = kBefore;
    m.form.Watch().CheckConnection();
    EXPECT_EQ(m.View().statusText, kBefore);
}

// ---- what the record is told -----------------------------------------------------------------

// The record's lines of the connection's story: every call but the pings, the bursts, the
// traffic and the writes.
std::vector<std::string> Story(const Monitor& m) {
    std::vector<std::string> story;
    for (const std::string& line : m.recorder.lines) {
        if (line.rfind("Ping", 0) != 0 && line.rfind("Burst", 0) != 0 && line.rfind("Traffic", 0) != 0 &&
            line != "Flush") {
            story.push_back(line);
        }
    }
    return story;
}

TEST(ConnectionWatch, TellsTheRecordOfTheConnectionFoundLostAndDialledAgain) {
    Monitor m;
    m.StartAnnounced();
    const std::string server = std::string(sim::kDefaultServer) + ":21";
    EXPECT_EQ(Story(m), (std::vector<std::string>{"ProgramStarted", "ConfigSaved /opt/tessarin/VarnConfig.cfg",
                                                  "ConnectionFound", "AddressChanged - 80.128.4.17 3",
                                                  "ReportWritten " + m.State().ServerFileName, "UploadBegun " + server,
                                                  "UploadEnded " + server + " done "}));
    // The link drops; the first dial fails, the second brings up another address.
    m.recorder.lines.clear();
    m.internet.connected = false;
    m.internet.dialResult = kErrorNoConnection;
    m.NextTick();
    m.State().PingInterval = 0;  // the next waiting tick checks again
    m.internet.dialResult = kErrorSuccess;
    m.internet.onDial = [&] {
        m.ipHelper.routes = {SimIpHelper::DefaultRoute(Octets(217, 5, 98, 12), 9)};
        m.ipHelper.interfaces[9] = {0, 0, "ppp1"};  // named, unlike the first one
    };
    m.NextTick();
    EXPECT_EQ(Story(m),
              (std::vector<std::string>{"ConnectionLost", "DialBegun T-Online",
                                        "DialEnded T-Online " + std::to_string(kErrorNoConnection),
                                        // Not lost a second time: no connection was known.
                                        "DialBegun T-Online", "DialEnded T-Online 0", "ConnectionRenewed",
                                        "AddressChanged 80.128.4.17 217.5.98.12 ppp1",
                                        "ReportWritten " + m.State().ServerFileName, "UploadBegun " + server,
                                        "UploadEnded " + server + " done "}));
    // A connection that went and came back between two checks: lost and found, same address.
    m.recorder.lines.clear();
    m.internet.renewed = true;
    m.NextTick();
    const std::vector<std::string> story = Story(m);
    ASSERT_GE(story.size(), 2u);
    EXPECT_EQ(story[0], "ConnectionLost");
    EXPECT_EQ(story[1], "ConnectionFound");
    EXPECT_TRUE(m.recorder.Lines("AddressChanged").empty());
}

TEST(ConnectionWatch, TellsTheRecordOfAFailedUploadWithTheServersAnswerAndNeverThePassword) {
    Monitor m;
    m.files.files["/opt/tessarin/VarnConfig.cfg"] = "[FTP_UserName    ]=tess\r\n[FTP_Password    ]=s3cret\r\n";
    m.StartAnnounced();
    m.recorder.lines.clear();
    m.internet.putFails = true;
    // Run into the command's name, and upper-cased: the password all the same.
    m.internet.lastResponse = "331 Password required\r\n530 Login failed for PASSs3cret (S3CRET) incorrect.\r\n";
    m.internet.renewed = true;
    m.NextTick();
    const std::string server = std::string(sim::kDefaultServer) + ":21";
    EXPECT_EQ(m.recorder.Lines("Upload"), (std::vector<std::string>{"UploadBegun " + server,
                                                                    "UploadEnded " + server +
                                                                        " failed 530 Login failed for PASS*** (***) incorrect."}));
    // A name that does not resolve sends nothing, and the record says why.
    m.recorder.lines.clear();
    m.sockets.hosts.clear();
    m.internet.renewed = true;
    m.NextTick();
    EXPECT_EQ(m.recorder.Lines("UploadEnded"),
              std::vector<std::string>{"UploadEnded " + server + " failed not sent: " + sim::kDefaultServer +
                                       " does not resolve"});
}

TEST(ConnectionWatch, TellsTheRecordOfAReportThatCannotBeWritten) {
    Monitor m;
    m.StartAnnounced();
    m.recorder.lines.clear();
    m.files.failingPaths[m.State().ServerFileName] = "Is a directory";
    m.internet.renewed = true;
    m.NextTick();
    ASSERT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_EQ(m.recorder.Lines("Report"), std::vector<std::string>{"ReportFailed " + m.toolkit.errorBoxes[0]});
    EXPECT_TRUE(m.recorder.Lines("Upload").empty());
}

TEST(ConnectionWatch, AFailedUploadIsTriedAgainAfterGrowingPausesUntilOneArrives) {
    Monitor m;
    m.internet.putFails = true;
    m.StartAnnounced();
    ASSERT_EQ(m.internet.uploads.size(), 1u);
    const std::string report = m.internet.uploads[0];
    // The minutes between one try and the next, each a whole number of ticks.
    std::vector<std::int64_t> pauses;
    std::int64_t last = m.kernel.ElapsedMs();
    while (pauses.size() < 6) {
        const std::size_t before = m.internet.uploads.size();
        m.NextTick();
        if (m.internet.uploads.size() == before) continue;
        ASSERT_EQ(m.internet.uploads.back(), report);  // the bytes written, as they were
        pauses.push_back((m.kernel.ElapsedMs() - last + 30000) / 60000);
        last = m.kernel.ElapsedMs();
        if (pauses.size() == 5) m.internet.putFails = false;  // the server is back for the sixth
    }
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{1, 2, 5, 10, 30, 30}));
    EXPECT_TRUE(m.toolkit.errorBoxes.empty());
    // One that arrived ends the tries.
    for (int i = 0; i < 2 * 3600; ++i) m.NextTick();
    EXPECT_EQ(m.internet.uploads.size(), 7u);
    EXPECT_EQ(m.recorder.Lines("UploadEnded").size(), 7u);
}

TEST(ConnectionWatch, AReportThatCannotBeWrittenIsWrittenAndUploadedAtTheNextCheckThatCan) {
    Monitor m;
    m.StartAnnounced();
    m.files.failingPaths[m.State().ServerFileName] = "No space left on device";
    m.internet.renewed = true;
    m.NextTick();
    ASSERT_EQ(m.toolkit.errorBoxes.size(), 1u);
    const std::size_t uploads = m.internet.uploads.size();
    m.recorder.lines.clear();
    for (int i = 0; i < 3; ++i) m.NextTick();  // still full: quiet
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_TRUE(m.recorder.Lines("Report").empty());
    EXPECT_EQ(m.internet.uploads.size(), uploads);

    m.files.failingPaths.clear();
    m.NextTick();
    EXPECT_EQ(m.recorder.Lines("Report"), std::vector<std::string>{"ReportWritten " + m.State().ServerFileName});
    ASSERT_EQ(m.internet.uploads.size(), uploads + 1);
    EXPECT_EQ(m.internet.uploads.back(), m.files.files[m.State().ServerFileName]);
    m.NextTick();  // written once
    EXPECT_EQ(m.recorder.Lines("Report").size(), 1u);
    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
}

TEST(ConnectionWatch, AFailedDialIsLoggedWithTheDialersReasonAndWords) {
    Monitor m;
    m.internet.connected = false;
    m.internet.dialResult = kErrorAuthenticationFailure;
    m.internet.dialReport = {"the provider refused the login (pppd exit 19)", "authentication",
                             {"pppd: Using interface ppp0", "pppd: PAP authentication failed"}};
    m.Start();
    const std::string ended = "Dial of 'T-Online' ended: failed, code 691: the provider refused the login (pppd exit 19)";
    const std::vector<std::string>& lines = m.eventLog.lines;
    const auto at = std::find(lines.begin(), lines.end(), ended);
    ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(m.eventLog.LevelOf(ended), LogLevel::Error);
    // The dialer's own lines come first, as lines of the log.
    ASSERT_GE(at - lines.begin(), 2);
    EXPECT_EQ(*(at - 2), "pppd: Using interface ppp0");
    EXPECT_EQ(*(at - 1), "pppd: PAP authentication failed");
    EXPECT_EQ(m.eventLog.LevelOf("pppd: PAP authentication failed"), LogLevel::Info);
    EXPECT_EQ(m.recorder.Lines("DialEnded"),
              std::vector<std::string>{"DialEnded T-Online 691 authentication: the provider refused the login (pppd exit 19)"});
    EXPECT_EQ(m.Status(), "unknown Error occured");  // the window's text stays the system's
}

}  // namespace
}  // namespace tessarin
