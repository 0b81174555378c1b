// Supervision against the simulated platform: the tick and its branches, the connection watch
// with its announcement and unattended redial, and the traffic meter.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "monitor/main_form.h"

namespace tessarin {
namespace {

using sim::SimIpHelper;

// Octets in dotted order; the first one ends up in the lowest byte.
constexpr IPv4Address Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

constexpr std::uint32_t kOnlineIf = 3;
constexpr IPv4Address kOnlineAddress = Octets(80, 128, 4, 17);
constexpr const char* kBefore = "(before)";

MIB_IPFORWARDROW Route(IPv4Address dest, IPv4Address mask, IPv4Address nextHop,
                       std::uint32_t ifIndex, std::uint32_t proto = 3) {
    MIB_IPFORWARDROW row;
    row.dwForwardDest = dest;
    row.dwForwardMask = mask;
    row.dwForwardNextHop = nextHop;
    row.dwForwardIfIndex = ifIndex;
    row.dwForwardType = kForwardTypeDirect;
    row.dwForwardProto = proto;
    return row;
}

// One simulated process with its main window, created the way the program creates it.
struct Monitor : sim::SimProcess {
    // Pings go out through a raw socket; no reply comes back unless a test sends one.
    Monitor() : SimProcess(files) {
        Icmp() = IcmpUnit{};
        Icmp().Mode = IcmpMode::RawSocket;
    }

    void Start() { toolkit.CreateMainWindow(form); }
    // A default route on an interface that is up: the start-up announces the connection.
    void StartOnline() {
        internet.connected = true;
        ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        ipHelper.interfaces[kOnlineIf] = {};
        Start();
    }
    // No connection, and every dial fails: the start-up leaves Connected false.
    void StartOffline() {
        internet.connected = false;
        internet.dialResult = kErrorNoConnection;
        Start();
    }
    // Lets time pass up to the timer's next deadline, so exactly one tick fires.
    void NextTick() { toolkit.RunFor(View().timerDeadline - kernel.ElapsedMs()); }

    sim::SimMainView& View() { return toolkit.View(); }
    MonitorState& State() { return form.State(); }
    int PingsDue() { return State().PingsDue; }

    sim::SimFiles files;
    MainForm form{platform};
};

// ---- The tick -------------------------------------------------------------------------------

TEST(SupervisorTick, BranchAndClockFollowTheStateAtTickStart) {
    const struct {
        const char* name;
        bool connected;  // Connected when the tick starts
        bool online;     // what the state query answers during the tick
        int pingsDue;
        std::uint32_t pingClock;
        std::uint32_t pingInterval;
        bool checks;
        bool meters;
        bool connectedAfter;
        int pingsDueAfter;
        std::optional<std::uint32_t> pingClockAfter;  // none: the ping of a running burst sets it
    } rows[] = {
        {"connected, clock below", true, true, 0, 5000, 180000, true, true, true, 0, 6000u},
        {"connected, clock reached", true, true, 0, 180000, 180000, true, true, true, 3, 181000u},
        {"connected, clock past", true, true, 0, 200000, 180000, true, true, true, 3, 201000u},
        {"connected, interval 0", true, true, 0, 0, 0, true, true, true, 3, 1000u},
        {"connected, unsigned compare below", true, true, 0, 0x7FFFFFFFu, 0x80000000u, true, true,
         true, 0, 0x7FFFFFFFu + 1000u},
        {"connected, burst running", true, true, 2, 5000, 180000, true, true, true, 2,
         std::nullopt},
        {"connected, burst running, interval 0", true, true, 1, 5000, 0, true, true, true, 3,
         std::nullopt},
        // The branch is not chosen again: the lost connection is still metered in this tick,
        // and the waiting branch neither checks a second time nor resets the clock.
        // The loss makes three replies due, so the same tick begins a ping, restarting the clock.
        {"connected, connection lost", true, false, 0, 180000, 180000, true, true, false, 3,
         1000u},
        {"waiting, clock below", false, false, 7, 179000, 180000, false, false, false, 7,
         180000u},
        {"waiting, clock reached", false, false, 0, 180000, 180000, true, false, false, 3, 1000u},
        {"waiting, interval 0", false, false, 0, 0, 0, true, false, false, 3, 1000u},
        {"waiting, unsigned compare below", false, false, 7, 0x7FFFFFFFu, 0x80000000u, false,
         false, false, 7, 0x7FFFFFFFu + 1000u},
        {"waiting, unsigned compare past", false, false, 0, 0x80000000u, 0x7FFFFFFFu, true, false,
         false, 3, 1000u},
        // Found by the check: announced, but not metered before the next tick.
        {"waiting, connection found", false, true, 0, 180000, 180000, true, false, true, 3,
         1000u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        if (row.connected) m.StartOnline(); else m.StartOffline();
        ASSERT_EQ(m.State().Connected, row.connected);
        m.internet.connected = row.online;
        m.internet.dialResult = kErrorNoConnection;
        m.State().PingsDue = static_cast<std::uint8_t>(row.pingsDue);
        m.State().PingClock = row.pingClock;
        m.State().PingInterval = row.pingInterval;
        const int queries = m.internet.stateQueries;
        const int ifEntries = m.ipHelper.ifEntryCalls;

        m.NextTick();

        EXPECT_TRUE(m.toolkit.errorBoxes.empty());
        EXPECT_EQ(m.internet.stateQueries - queries, row.checks ? 1 : 0);
        EXPECT_EQ(m.ipHelper.ifEntryCalls - ifEntries, row.meters ? 1 : 0);
        EXPECT_EQ(m.State().Connected, row.connectedAfter);
        EXPECT_EQ(m.PingsDue(), row.pingsDueAfter);
        if (row.pingClockAfter) {
            EXPECT_EQ(m.State().PingClock, *row.pingClockAfter);
        }
    }
}

TEST(SupervisorTick, WithoutAConnectionTheCheckRepeatsEveryPingInterval) {
    const struct {
        const char* config;  // empty: the defaults, a tick every second
        std::uint64_t firstRetry;
        std::uint64_t retryGap;  // a whole number of ticks reaching the three minutes
    } rows[] = {
        {"", 181000, 180000},
        {"[IntervalDuration]=7000\r\n", 189000, 182000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.config);
        Monitor m;
        if (*row.config != '\0') m.files.files["/opt/tessarin/VarnConfig.cfg"] = row.config;
        m.StartOffline();
        ASSERT_EQ(m.internet.stateQueries, 1);

        // The start-up check does not restart the clock: the first retry comes one tick late.
        m.toolkit.RunFor(row.firstRetry - 1);
        EXPECT_EQ(m.internet.stateQueries, 1);
        m.toolkit.RunFor(1);
        EXPECT_EQ(m.internet.stateQueries, 2);
        EXPECT_EQ(m.internet.dials.size(), 2u);
        m.toolkit.RunFor(row.retryGap - 1);
        EXPECT_EQ(m.internet.stateQueries, 2);
        m.toolkit.RunFor(1);
        EXPECT_EQ(m.internet.stateQueries, 3);
        EXPECT_EQ(m.ipHelper.ifEntryCalls, 0);  // nothing is metered while no connection is known
    }
}

TEST(SupervisorTick, MoreThan32UnansweredPingsRestartTheTimerPeriod) {
    const struct {
        std::uint32_t unanswered;
        std::uint32_t unansweredAfter;
        bool restarted;
    } rows[] = {
        {32, 32, false},
        {33, 0, true},
        {0xFFFFFFFFu, 0, true},  // an unsigned comparison
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.unanswered);
        Monitor m;
        m.StartOnline();
        m.State().PingsDue = 0;  // no ping of this tick adds to the count
        m.State().UnansweredPings = row.unanswered;
        // A tick handled late, 300 ms after the period began: a renewal starts a new period.
        const std::uint64_t deadline = m.View().timerDeadline;
        m.kernel.AdvanceClock(300);
        const std::uint64_t now = m.kernel.ElapsedMs();
        const int queries = m.internet.stateQueries;
        m.form.OnTimer();

        EXPECT_EQ(m.State().UnansweredPings, row.unansweredAfter);
        EXPECT_TRUE(m.View().timerEnabled);
        EXPECT_EQ(m.View().timerDeadline, row.restarted ? now + 1000 : deadline);
        EXPECT_EQ(m.internet.stateQueries - queries, 1);  // the tick goes on after the renewal
    }
}

TEST(SupervisorTick, IntervalZeroNeverFires) {
    Monitor m;
    m.files.files["/opt/tessarin/VarnConfig.cfg"] = "[IntervalDuration]=0\r\n";
    m.StartOffline();
    ASSERT_TRUE(m.toolkit.errorBoxes.empty());
    ASSERT_EQ(m.View().timerInterval, 0u);
    m.State().PingInterval = 0;  // a tick, if one ran, would check at once
    const int queries = m.internet.stateQueries;

    m.toolkit.RunFor(24u * 3600u * 1000u);

    EXPECT_EQ(m.internet.stateQueries, queries);
    EXPECT_EQ(m.internet.dials.size(), 1u);
    EXPECT_EQ(m.State().PingClock, 0u);
}

TEST(SupervisorTick, ThrowingStepEndsTheTickAndTheNextTickStartsAfresh) {
    Monitor m;
    m.StartOnline();
    m.State().PingsDue = 0;
    m.State().PingInterval = 5000;
    m.State().PingClock = 5000;
    m.internet.connected = false;
    m.internet.dialResult = kErrorNoConnection;
    m.internet.onDial = [] { throw std::runtime_error("modem not responding"); };
    const int ifEntries = m.ipHelper.ifEntryCalls;

    m.NextTick();

    EXPECT_EQ(m.toolkit.errorBoxes, std::vector<std::string>{"modem not responding"});
    EXPECT_EQ(m.ipHelper.ifEntryCalls, ifEntries);  // the steps after the failed one did not run
    EXPECT_EQ(m.State().PingClock, 5000u);          // nor did the clock advance
    EXPECT_EQ(m.PingsDue(), 0);
    EXPECT_FALSE(m.State().Connected);
    EXPECT_TRUE(m.View().timerEnabled);

    m.internet.onDial = nullptr;
    m.NextTick();  // now in the waiting branch, with the clock at the interval: it redials

    EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
    EXPECT_EQ(m.internet.dials.size(), 2u);
    EXPECT_EQ(m.View().statusText, "unknown Error occured");
    EXPECT_EQ(m.State().PingClock, 1000u);
    EXPECT_EQ(m.PingsDue(), 3);
}

TEST(SupervisorTick, TickArrivingInsideARunningTickDoesNothing) {
    const struct {
        const char* name;
        bool connected;
        int meters;
    } rows[] = {
        {"connected branch", true, 1},
        {"waiting branch", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        if (row.connected) m.StartOnline(); else m.StartOffline();
        m.State().PingInterval = 0;  // every tick of either branch checks the connection
        m.internet.connected = false;
        m.internet.dialResult = kErrorNoConnection;
        bool nested = false;
        m.internet.onDial = [&] {
            if (nested) return;
            nested = true;
            m.form.OnTimer();
        };
        const int queries = m.internet.stateQueries;
        const std::size_t dials = m.internet.dials.size();
        const int ifEntries = m.ipHelper.ifEntryCalls;

        m.NextTick();

        ASSERT_TRUE(nested);
        EXPECT_EQ(m.internet.stateQueries - queries, 1);
        EXPECT_EQ(m.internet.dials.size() - dials, 1u);
        EXPECT_EQ(m.ipHelper.ifEntryCalls - ifEntries, row.meters);
        EXPECT_EQ(m.State().PingClock, 1000u);  // one advance: the outer tick's
    }
}

TEST(SupervisorTick, NoTickRunsWhileADialTakesLongerThanTheInterval) {
    Monitor m;
    m.StartOnline();
    m.internet.connected = false;
    m.internet.dialResult = kErrorNoConnection;
    m.internet.onDial = [&] { m.toolkit.RunFor(10000); };
    const std::uint64_t start = m.kernel.ElapsedMs();  // after the start-up's upload pause
    m.NextTick();

    EXPECT_EQ(m.internet.dials.size(), 1u);
    EXPECT_EQ(m.internet.stateQueries, 2);  // start-up and the one tick
    // The dial's ten seconds, then the wait of the ping the loss made due: 31 passes of 1 ms.
    EXPECT_EQ(m.kernel.ElapsedMs(), start + 11031u);
    EXPECT_EQ(m.View().timerDeadline, start + 12000u);  // a new period from the end of the dial
}

// ---- The connection watch -------------------------------------------------------------------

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
        // The address look-up and the upload's route step read the table alike.
        EXPECT_EQ(m.ipHelper.tableCalls - tableCalls, announced ? 2 : 0);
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
        // One read for the address, one for the upload's route step.
        EXPECT_EQ(m.ipHelper.tableCalls, 2);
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

// ---- The traffic meter ----------------------------------------------------------------------

TEST(TrafficMeter, AddsTheBytesSinceThePreviousReadingAndShowsTheRates) {
    constexpr std::int64_t kIn = 5000000000;  // beyond 32 bits
    constexpr std::int64_t kOut = 77;
    const struct {
        const char* name;
        std::uint32_t interval;
        std::uint32_t lastIn, in, lastOut, out;
        std::int64_t addedIn;
        std::int64_t gauge1;
        const char* label6;
        std::int64_t addedOut;
        std::int64_t gauge2;
        const char* label7;
    } rows[] = {
        {"received counter wrapped", 1000, 4294967000u, 200, 9000, 9000, 496, 3968, "3 KBps", 0,
         0, "0 KBps"},
        {"sent counter wrapped", 1000, 10, 10, 4294967000u, 200, 0, 0, "0 KBps", 496, 3968,
         "3 KBps"},
        {"2.5 to 2 and 3.5 to 4", 2000, 100, 105, 100, 107, 5, 16, "0 KBps", 7, 32, "0 KBps"},
        {"3.5 to 4 and 2.5 to 2", 2000, 100, 107, 100, 105, 7, 32, "0 KBps", 5, 16, "0 KBps"},
        {"1.5 to 2 and 0.5 to 0", 2000, 100, 103, 100, 101, 3, 16, "0 KBps", 1, 0, "0 KBps"},
        {"100 bytes in 2500 ms", 2500, 0, 100, 0, 100, 100, 320, "0 KBps", 100, 320, "0 KBps"},
        {"1000 bytes received in 1000 ms", 1000, 0, 1000, 0, 0, 1000, 8000, "7 KBps", 0, 0,
         "0 KBps"},
        {"1000 bytes sent in 1000 ms", 1000, 0, 0, 0, 1000, 0, 0, "0 KBps", 1000, 8000,
         "7 KBps"},
        {"above the line rates", 1000, 0, 200000, 0, 20000, 200000, 786432, "1562 KBps", 20000,
         131072, "156 KBps"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        ASSERT_EQ(m.View().gaugeMax[Gauge::In], 786432u);
        ASSERT_EQ(m.View().gaugeMax[Gauge::Out], 131072u);
        m.State().IntervalDuration = row.interval;
        m.State().IncomingTraffic = kIn;
        m.State().OutgoingTraffic = kOut;
        m.State().LastInOctets = row.lastIn;
        m.State().LastOutOctets = row.lastOut;
        m.ipHelper.interfaces[kOnlineIf] = {row.in, row.out};
        // Whatever was shown before, so each figure below is one this call wrote.
        m.View().gaugeProgress[Gauge::In] = m.View().gaugeProgress[Gauge::Out] = 99;
        m.View().captions[Caption::RateIn] = m.View().captions[Caption::RateOut] = kBefore;

        m.form.Meter().UpdateTraffic();

        EXPECT_EQ(m.State().IncomingTraffic, kIn + row.addedIn);
        EXPECT_EQ(m.State().OutgoingTraffic, kOut + row.addedOut);
        EXPECT_EQ(m.View().captions[Caption::BytesIn], std::to_string(kIn + row.addedIn) + " Bytes");
        EXPECT_EQ(m.View().captions[Caption::BytesOut],
                  std::to_string(kOut + row.addedOut) + " Bytes");
        EXPECT_EQ(m.View().gaugeProgress[Gauge::In], row.gauge1);
        EXPECT_EQ(m.View().gaugeProgress[Gauge::Out], row.gauge2);
        EXPECT_EQ(m.View().captions[Caption::RateIn], row.label6);
        EXPECT_EQ(m.View().captions[Caption::RateOut], row.label7);
        EXPECT_EQ(m.State().LastInOctets, row.in);
        EXPECT_EQ(m.State().LastOutOctets, row.out);
    }
}

TEST(TrafficMeter, WithoutAPreviousReadingOnlyTheReadingIsStored) {
    const struct {
        const char* name;
        std::int64_t lastIn;
        std::int64_t lastOut;
    } rows[] = {
        {"first call after start", -1, -1},
        {"no reading of the sent bytes", 4000, -1},
        {"no reading of the received bytes", -1, 600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        m.State().LastInOctets = row.lastIn;
        m.State().LastOutOctets = row.lastOut;
        m.ipHelper.interfaces[kOnlineIf] = {5000, 700};

        m.form.Meter().UpdateTraffic();

        EXPECT_EQ(m.State().IncomingTraffic, 0);
        EXPECT_EQ(m.State().OutgoingTraffic, 0);
        EXPECT_EQ(m.View().captions[Caption::BytesIn], "0 Bytes");
        EXPECT_EQ(m.View().captions[Caption::RateIn], LoadTimeText(Caption::RateIn));
        EXPECT_EQ(m.View().gaugeProgress[Gauge::In], 0);
        EXPECT_EQ(m.State().LastInOctets, 5000);
        EXPECT_EQ(m.State().LastOutOctets, 700);

        m.ipHelper.interfaces[kOnlineIf] = {5300, 760};
        m.form.Meter().UpdateTraffic();
        EXPECT_EQ(m.State().IncomingTraffic, 300);
        EXPECT_EQ(m.State().OutgoingTraffic, 60);
        EXPECT_EQ(m.View().captions[Caption::BytesIn], "300 Bytes");
        EXPECT_EQ(m.View().gaugeProgress[Gauge::In], 2400);
    }
}

TEST(TrafficMeter, FailedReadingChangesNeitherTotalsNorPreviousReadings) {
    Monitor m;
    m.StartOnline();
    m.ipHelper.interfaces[kOnlineIf] = {1000, 2000};
    m.form.Meter().UpdateTraffic();
    m.ipHelper.interfaces.erase(kOnlineIf);  // the interface went with the connection
    const int ifEntries = m.ipHelper.ifEntryCalls;

    m.form.Meter().UpdateTraffic();

    ASSERT_EQ(m.ipHelper.ifEntryCalls, ifEntries + 1);
    EXPECT_EQ(m.State().IncomingTraffic, 0);
    EXPECT_EQ(m.State().OutgoingTraffic, 0);
    EXPECT_EQ(m.State().LastInOctets, 1000);
    EXPECT_EQ(m.State().LastOutOctets, 2000);
    EXPECT_EQ(m.View().captions[Caption::BytesIn], "0 Bytes");

    m.ipHelper.interfaces[kOnlineIf] = {1500, 2100};
    m.form.Meter().UpdateTraffic();
    EXPECT_EQ(m.State().IncomingTraffic, 500);
    EXPECT_EQ(m.State().OutgoingTraffic, 100);
}

TEST(TrafficMeter, CounterThatWentBackAddsNothingAndBecomesTheBaseline) {
    const struct {
        const char* name;
        std::uint32_t in;  // the readings after the restart
        std::uint32_t out;
    } rows[] = {
        {"received counter restarted", 1000, 700},
        {"sent counter restarted", 5000, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        m.State().LastInOctets = 5000;
        m.State().LastOutOctets = 700;
        m.ipHelper.interfaces[kOnlineIf] = {row.in, row.out};

        m.form.Meter().UpdateTraffic();

        EXPECT_EQ(m.State().IncomingTraffic, 0);
        EXPECT_EQ(m.State().OutgoingTraffic, 0);
        EXPECT_EQ(m.State().LastInOctets, row.in);
        EXPECT_EQ(m.State().LastOutOctets, row.out);

        m.ipHelper.interfaces[kOnlineIf] = {row.in + 300, row.out + 60};
        m.form.Meter().UpdateTraffic();
        EXPECT_EQ(m.State().IncomingTraffic, 300);
        EXPECT_EQ(m.State().OutgoingTraffic, 60);
    }
}

}  // namespace
}  // namespace tessarin
