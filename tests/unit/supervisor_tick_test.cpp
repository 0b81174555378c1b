// The supervisor tick against the simulated platform: its branches, its clock, the renewal of
// a silent ping component, and what a tick does while another runs or a dial blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::Monitor;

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
        {.name = "connected, clock below", .connected = true, .online = true, .pingsDue = 0,
          .pingClock = 5000, .pingInterval = 180000, .checks = true, .meters = true,
          .connectedAfter = true, .pingsDueAfter = 0, .pingClockAfter = 6000u},
        {.name = "connected, clock reached", .connected = true, .online = true, .pingsDue = 0,
          .pingClock = 180000, .pingInterval = 180000, .checks = true, .meters = true,
          .connectedAfter = true, .pingsDueAfter = 3, .pingClockAfter = 181000u},
        {.name = "connected, clock past", .connected = true, .online = true, .pingsDue = 0,
          .pingClock = 200000, .pingInterval = 180000, .checks = true, .meters = true,
          .connectedAfter = true, .pingsDueAfter = 3, .pingClockAfter = 201000u},
        {.name = "connected, interval 0", .connected = true, .online = true, .pingsDue = 0,
          .pingClock = 0, .pingInterval = 0, .checks = true, .meters = true, .connectedAfter = true,
          .pingsDueAfter = 3, .pingClockAfter = 1000u},
        {.name = "connected, unsigned compare below", .connected = true, .online = true,
          .pingsDue = 0, .pingClock = 0x7FFFFFFFu, .pingInterval = 0x80000000u, .checks = true,
          .meters = true, .connectedAfter = true, .pingsDueAfter = 0,
          .pingClockAfter = 0x7FFFFFFFu + 1000u},
        {.name = "connected, burst running", .connected = true, .online = true, .pingsDue = 2,
          .pingClock = 5000, .pingInterval = 180000, .checks = true, .meters = true,
          .connectedAfter = true, .pingsDueAfter = 2, .pingClockAfter = std::nullopt},
        {.name = "connected, burst running, interval 0", .connected = true, .online = true,
          .pingsDue = 1, .pingClock = 5000, .pingInterval = 0, .checks = true, .meters = true,
          .connectedAfter = true, .pingsDueAfter = 3, .pingClockAfter = std::nullopt},
        // The branch is not chosen again: the lost connection is still metered in this tick,
        // and the waiting branch neither checks a second time nor resets the clock.
        // The loss makes three replies due, so the same tick begins a ping, restarting the clock.
        {.name = "connected, connection lost", .connected = true, .online = false, .pingsDue = 0,
          .pingClock = 180000, .pingInterval = 180000, .checks = true, .meters = true,
          .connectedAfter = false, .pingsDueAfter = 3, .pingClockAfter = 1000u},
        {.name = "waiting, clock below", .connected = false, .online = false, .pingsDue = 7,
          .pingClock = 179000, .pingInterval = 180000, .checks = false, .meters = false,
          .connectedAfter = false, .pingsDueAfter = 7, .pingClockAfter = 180000u},
        {.name = "waiting, clock reached", .connected = false, .online = false, .pingsDue = 0,
          .pingClock = 180000, .pingInterval = 180000, .checks = true, .meters = false,
          .connectedAfter = false, .pingsDueAfter = 3, .pingClockAfter = 1000u},
        {.name = "waiting, interval 0", .connected = false, .online = false, .pingsDue = 0,
          .pingClock = 0, .pingInterval = 0, .checks = true, .meters = false,
          .connectedAfter = false, .pingsDueAfter = 3, .pingClockAfter = 1000u},
        {.name = "waiting, unsigned compare below", .connected = false, .online = false,
          .pingsDue = 7, .pingClock = 0x7FFFFFFFu, .pingInterval = 0x80000000u, .checks = false,
          .meters = false, .connectedAfter = false, .pingsDueAfter = 7,
          .pingClockAfter = 0x7FFFFFFFu + 1000u},
        {.name = "waiting, unsigned compare past", .connected = false, .online = false,
          .pingsDue = 0, .pingClock = 0x80000000u, .pingInterval = 0x7FFFFFFFu, .checks = true,
          .meters = false, .connectedAfter = false, .pingsDueAfter = 3, .pingClockAfter = 1000u},
        // Found by the check: announced, but not metered before the next tick.
        {.name = "waiting, connection found", .connected = false, .online = true, .pingsDue = 0,
          .pingClock = 180000, .pingInterval = 180000, .checks = true, .meters = false,
          .connectedAfter = true, .pingsDueAfter = 3, .pingClockAfter = 1000u},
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

}  // namespace
}  // namespace tessarin
