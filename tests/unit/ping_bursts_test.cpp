// Ping bursts against the simulated platform: the request of each tick with its wait and its
// random target, the outcomes counted down and corrected per target, and the ping component
// the window keeps and renews.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logged_monitor.h"
#include "monitor/main_form.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

using Bytes = std::vector<std::uint8_t>;

using sim::kOnlineAddress;
using sim::kOnlineIf;
using sim::Octets;
constexpr IPv4Address kReplier = Octets(192, 0, 2, 7);
constexpr const char* kConfigPath = "/opt/tessarin/VarnConfig.cfg";

// The peer's echo reply as the raw socket delivers it: an IPv4 header from `source`, then the
// request's bytes with type 0.
Bytes ReplyTo(const Bytes& request, IPv4Address source) {
    Bytes reply(20 + request.size(), 0);
    std::copy(request.begin(), request.end(), reply.begin() + 20);
    reply[0] = 0x45;
    reply[9] = 1;
    for (int i = 0; i < 4; ++i) reply[12 + i] = static_cast<std::uint8_t>(source >> (8 * i));
    reply[20] = 0;
    return reply;
}

ICMP_ECHO_REPLY EchoReply(IPv4Address address, std::uint32_t status, std::uint32_t roundTrip) {
    ICMP_ECHO_REPLY reply;
    reply.Address = address;
    reply.Status = status;
    reply.RoundTripTime = roundTrip;
    return reply;
}

// The monitor started while a connection is up, so every tick with replies due begins a ping.
struct Monitor : sim::Monitor {
    explicit Monitor(IcmpMode mode = IcmpMode::RawSocket) : sim::Monitor(mode) {}

    void StartOnline() { StartAnnounced(); }
    // The peer answers the last request sent, `delay` ms after it left.
    void AnswerLastRequest(IPv4Address source, std::uint64_t delay = 0) {
        ASSERT_FALSE(sockets.sent.empty());
        kernel.AdvanceClock(delay);
        const auto& request = sockets.sent.back();
        sockets.Arrive(request.socket, ReplyTo(request.data, source), source);
    }
};

void ExpectPingerSettings(TPing& pinger, std::uint32_t timeout) {
    EXPECT_EQ(pinger.Timeout(), timeout);
    EXPECT_EQ(pinger.Blocksize(), 16);
    EXPECT_EQ(pinger.TimeToLive(), 116);
    EXPECT_TRUE(pinger.OnPing());
}

// ---- BeginPing ------------------------------------------------------------------------------

TEST(BeginPing, WaitsOnceForTimeoutShr4Milliseconds) {
    const struct {
        std::uint32_t timeout;
        std::uint32_t pause;
    } rows[] = {
        {500, 31},
        {31, 1},
        {16, 1},
        // A pause of 0: the wait ends at once and the request goes out.
        {15, 0},
        {0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeout);
        Monitor m;
        m.StartOnline();
        m.form.Bursts().Pinger()->SetTimeout(row.timeout);
        const std::size_t sleeps = m.kernel.sleeps.size();
        const std::uint64_t now = m.kernel.ElapsedMs();

        m.form.Bursts().BeginPing();

        // One wait for the whole pause, not a sleep per millisecond.
        EXPECT_EQ(m.toolkit.waits, std::vector<std::uint32_t>{row.pause});
        EXPECT_EQ(m.kernel.sleeps.size(), sleeps);
        EXPECT_EQ(m.kernel.ElapsedMs() - now, row.pause);
        EXPECT_EQ(m.sockets.sent.size(), 1u);
    }
}

TEST(BeginPing, ReplyWaitingBeforeTheWaitIsHandledBeforeTheClockMoves) {
    Monitor m;
    m.StartOnline();
    m.form.Bursts().BeginPing();
    std::vector<std::int32_t> roundTrips;
    m.form.Bursts().Pinger()->SetOnPing([&](TPing*, std::int32_t, IPv4Address, std::int32_t roundtime) {
        roundTrips.push_back(roundtime);
    });
    m.AnswerLastRequest(kReplier);  // at once: no time passed since the request left

    m.form.Bursts().BeginPing();

    // Handled, then waited: the reply was read before the clock moved.
    EXPECT_EQ(roundTrips, std::vector<std::int32_t>{0});
}

TEST(BeginPing, ACloseDuringThePauseEndsItAtOnceAndNothingIsSent) {
    Monitor m;
    m.StartOnline();
    const std::uint64_t now = m.kernel.ElapsedMs();
    // BeginPing inside a handler, as the tick runs it; the user closes while it waits.
    const WindowHandle handler = m.toolkit.AllocateHWnd([&](Message&) {
        m.toolkit.onProcessMessages = [&] { EXPECT_FALSE(m.toolkit.RequestClose()); };
        m.form.Bursts().BeginPing();
    });
    m.toolkit.PostMessage(handler, kWmUser, 0, 0);

    m.toolkit.ProcessMessages();

    EXPECT_EQ(m.toolkit.waits, std::vector<std::uint32_t>{31});
    EXPECT_EQ(m.kernel.ElapsedMs(), now);  // not waited out
    EXPECT_TRUE(m.sockets.sent.empty());
    EXPECT_FALSE(m.toolkit.WindowOpen());  // the close went through after the handler
    m.toolkit.DeallocateHWnd(handler);
}

TEST(BeginPing, RaisesThePickedTargetsErrorsAndNamesItBeforeThePing) {
    const struct {
        std::uint32_t randomValue;
        std::size_t slot;
        std::uint16_t errorsBefore;
        std::uint16_t errorsAfter;
        const char* address;
    } rows[] = {
        {0, 0, 0, 1, "1.1.1.1"},
        {2, 2, 7, 8, "9.9.9.9"},
        {4, 1, 65535, 0, "8.8.8.8"},  // drawn among the three slots in use; the count wraps
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        Monitor m;
        m.StartOnline();
        MonitorState& s = m.State();
        s.PingTargets[row.slot].Errors = row.errorsBefore;
        s.UnansweredPings = 5;
        s.PingClock = 12345;
        m.toolkit.randomValues = {row.randomValue};

        m.form.Bursts().BeginPing();

        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s.PingTargets[i].Errors, i == row.slot ? row.errorsAfter : 0) << "slot " << i;
        }
        EXPECT_EQ(s.UnansweredPings, 6u);
        EXPECT_EQ(s.PingClock, 0u);
        EXPECT_EQ(m.form.Bursts().Pinger()->Hostname(), row.address);
        EXPECT_EQ(m.Status(), std::string("pinging ") + row.address + " ...");
        ASSERT_EQ(m.sockets.sent.size(), 1u);
        EXPECT_EQ(m.sockets.sent[0].to.sin_addr, s.PingTargets[row.slot].Address);
        EXPECT_EQ(AddrToStr(m.sockets.sent[0].to.sin_addr), row.address);
    }
}

TEST(BeginPing, SingleTargetGetsEveryRequest) {
    Monitor m;
    m.StartOnline();
    MonitorState& s = m.State();
    s.PingTargetCount = 1;
    s.PingTargets[0].Address = kReplier;
    m.toolkit.randomValues = {5, 200, 1};
    for (int i = 0; i < 3; ++i) m.form.Bursts().BeginPing();
    ASSERT_EQ(m.sockets.sent.size(), 3u);
    for (const auto& sent : m.sockets.sent) EXPECT_EQ(sent.to.sin_addr, kReplier);
    EXPECT_EQ(s.PingTargets[0].Errors, 3);
    EXPECT_EQ(s.PingTargets[1].Errors, 0);
}

TEST(BeginPing, WhatHandlersChangeDuringTheWaitIsReadAfterIt) {
    Monitor m;
    m.StartOnline();
    MonitorState& s = m.State();
    m.form.Bursts().BeginPing();  // the current component opens its socket
    const Socket oldSocket = m.sockets.sent.back().socket;
    // A message handled inside the wait: a click, a smaller table and a renewed component.
    const WindowHandle other = m.toolkit.AllocateHWnd([&](Message&) {
        m.toolkit.ClickPingButton();
        s.PingTargetCount = 1;
        s.PingTargets[0].Address = kReplier;
        m.form.Bursts().RenewPinger();
    });
    m.toolkit.PostMessage(other, kWmUser, 0, 0);
    m.toolkit.randomValues = {2};

    m.form.Bursts().BeginPing();

    EXPECT_EQ(s.PingsDue, 9);
    ASSERT_EQ(m.sockets.sent.size(), 2u);
    EXPECT_EQ(m.sockets.sent[1].to.sin_addr, kReplier);
    EXPECT_NE(m.sockets.sent[1].socket, oldSocket);  // sent by the new component
    EXPECT_EQ(m.sockets.open.count(oldSocket), 0u);
    EXPECT_EQ(m.form.Bursts().Pinger()->Hostname(), "192.0.2.7");
    EXPECT_EQ(m.Status(), "pinging 192.0.2.7 ...");
    m.toolkit.DeallocateHWnd(other);
}

// ---- Pong -----------------------------------------------------------------------------------

TEST(Pong, OutcomeCountsTheBurstDownAndCorrectsTheTargets) {
    constexpr IPv4Address kStranger = Octets(203, 0, 113, 9);
    const struct {
        const char* name;
        std::vector<PingTarget> slots;  // slots 0..3; the first three are in use
        int pingsDue;
        std::int32_t status;
        IPv4Address ip;
        std::int32_t roundtime;
        int pingsDueAfter;
        const char* text;
        std::vector<std::uint16_t> errorsAfter;
    } rows[] = {
        {"failed", {{kReplier, 4}, {Octets(8, 8, 8, 8), 1}, {Octets(9, 9, 9, 9), 0}, {}}, 3,
         11010, kReplier, 0, 3, "ping failed", {4, 1, 0, 0}},
        {"failed with another status", {{kReplier, 4}, {}, {}, {}}, 1, 11003, kReplier, 7, 1,
         "ping failed", {4, 0, 0, 0}},
        {"success", {{kReplier, 4}, {Octets(8, 8, 8, 8), 1}, {}, {}}, 3, 0, kReplier, 45, 2,
         "2: ping 192.0.2.7 in 45ms", {3, 1, 0, 0}},
        {"late reply after the burst", {{kReplier, 4}, {}, {}, {}}, 0, 0, kReplier, 12, 0,
         "0: ping 192.0.2.7 in 12ms", {3, 0, 0, 0}},
        {"address not in the table", {{kReplier, 4}, {}, {}, {}}, 3, 0, kStranger, 45, 2,
         "2: ping 203.0.113.9 in 45ms", {4, 0, 0, 0}},
        {"errors already 0", {{kReplier, 0}, {}, {}, {}}, 3, 0, kReplier, 45, 2,
         "2: ping 192.0.2.7 in 45ms", {0, 0, 0, 0}},
        // Only code can put one address in two slots; a slot past the count is not in use.
        {"every matching slot in use", {{kReplier, 4}, {Octets(8, 8, 8, 8), 1}, {kReplier, 1},
         {kReplier, 5}}, 9, 0, kReplier, 3, 8, "8: ping 192.0.2.7 in 3ms", {3, 1, 0, 5}},
        {"negative round trip", {{kReplier, 4}, {}, {}, {}}, 3, 0, kReplier, -3599980, 2,
         "2: ping 192.0.2.7 in -3599980ms", {3, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        MonitorState& s = m.State();
        s.PingTargetCount = 3;
        for (std::size_t i = 0; i < row.slots.size(); ++i) s.PingTargets[i] = row.slots[i];
        s.PingsDue = static_cast<std::uint8_t>(row.pingsDue);
        s.UnansweredPings = 7;
        s.PingClock = 4000;

        m.form.Bursts().Pong(m.form.Bursts().Pinger(), row.status, row.ip, row.roundtime);

        EXPECT_EQ(s.UnansweredPings, 0u);  // every outcome counts as an answer
        EXPECT_EQ(s.PingsDue, row.pingsDueAfter);
        EXPECT_EQ(m.Status(), row.text);
        for (std::size_t i = 0; i < row.errorsAfter.size(); ++i) {
            EXPECT_EQ(s.PingTargets[i].Errors, row.errorsAfter[i]) << "slot " << i;
        }
        EXPECT_EQ(s.PingClock, 4000u);
        EXPECT_EQ(s.PingTargetCount, 3);
    }
}

// ---- Through the tick -----------------------------------------------------------------------

TEST(PingBursts, RawReplyReachesPongWhenItsMessageIsHandled) {
    Monitor m(IcmpMode::RawSocket);
    m.StartOnline();
    m.toolkit.randomValues = {1};
    m.NextTick();
    MonitorState& s = m.State();
    ASSERT_EQ(m.sockets.sent.size(), 1u);
    EXPECT_EQ(m.sockets.sent[0].data.size(), 28u);  // the window's Blocksize of 16
    EXPECT_EQ(m.Status(), "pinging 8.8.8.8 ...");
    EXPECT_EQ(s.PingTargets[1].Errors, 1);

    m.AnswerLastRequest(Octets(8, 8, 8, 8), 45);
    EXPECT_EQ(s.PingsDue, 3);  // nothing happens before the message is handled
    m.toolkit.ProcessMessages();

    EXPECT_EQ(m.Status(), "2: ping 8.8.8.8 in 45ms");
    EXPECT_EQ(s.PingsDue, 2);
    EXPECT_EQ(s.PingTargets[1].Errors, 0);
    EXPECT_EQ(s.UnansweredPings, 0u);
}

TEST(PingBursts, LibraryOutcomeReplacesTheStatusBeforeTheTickEnds) {
    const struct {
        const char* name;
        std::uint32_t replies;
        const char* text;
        int pingsDue;
        std::uint16_t errors;
    } rows[] = {
        {"reply", 1, "2: ping 8.8.8.8 in 45ms", 2, 0},
        {"time-out", 0, "ping failed", 3, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m(IcmpMode::Library);
        m.StartOnline();
        m.icmpLibrary.replies = row.replies;
        m.icmpLibrary.reply = EchoReply(Octets(8, 8, 8, 8), 0, 45);
        m.toolkit.randomValues = {1};

        m.NextTick();

        MonitorState& s = m.State();
        EXPECT_EQ(m.Status(), row.text);
        EXPECT_EQ(s.PingsDue, row.pingsDue);
        EXPECT_EQ(s.PingTargets[1].Errors, row.errors);
        EXPECT_EQ(s.UnansweredPings, 0u);
        ASSERT_EQ(m.icmpLibrary.echoes.size(), 1u);
        const auto& echo = m.icmpLibrary.echoes[0];
        EXPECT_EQ(echo.destination, Octets(8, 8, 8, 8));
        EXPECT_EQ(echo.timeout, 500u);  // half the tick interval of 1000 ms
        EXPECT_EQ(echo.options.Ttl, 116);
        EXPECT_EQ(echo.data, Bytes(16, 0xA7));
    }
}

TEST(PingBursts, BurstEndsAfterEnoughRepliesAndFailuresDoNotCountDown) {
    Monitor m(IcmpMode::Library);
    m.StartOnline();
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1), 0, 20);
    m.icmpLibrary.replies = 0;
    m.NextTick();  // a time-out: still three due
    EXPECT_EQ(m.State().PingsDue, 3);
    m.icmpLibrary.replies = 1;
    for (int i = 0; i < 3; ++i) m.NextTick();
    EXPECT_EQ(m.State().PingsDue, 0);
    EXPECT_EQ(m.icmpLibrary.echoes.size(), 4u);
    EXPECT_EQ(m.State().PingTargets[0].Errors, 1);  // the lost request stays counted

    m.NextTick();  // no burst, no ping
    EXPECT_EQ(m.icmpLibrary.echoes.size(), 4u);
}

TEST(PingBursts, ButtonInTheMiddleOfABurstAsksForNineFromTheNextTick) {
    Monitor m(IcmpMode::Library);
    m.StartOnline();
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1), 0, 20);
    m.NextTick();
    ASSERT_EQ(m.State().PingsDue, 2);

    m.toolkit.ClickPingButton();
    EXPECT_EQ(m.State().PingsDue, 9);
    EXPECT_EQ(m.icmpLibrary.echoes.size(), 1u);  // nothing is sent at once

    m.NextTick();
    EXPECT_EQ(m.icmpLibrary.echoes.size(), 2u);
    EXPECT_EQ(m.State().PingsDue, 8);
}

TEST(PingBursts, NoIcmpErrorReachesTheTickAfterTheBookkeeping) {
    Monitor m(IcmpMode::Unavailable);
    m.StartOnline();
    MonitorState& s = m.State();
    m.toolkit.randomValues = {1, 2};

    m.NextTick();

    EXPECT_EQ(m.toolkit.errorBoxes, std::vector<std::string>{"No ICMP available"});
    EXPECT_EQ(s.PingTargets[1].Errors, 1);
    EXPECT_EQ(s.UnansweredPings, 1u);
    EXPECT_EQ(m.Status(), "pinging 8.8.8.8 ...");
    EXPECT_EQ(s.PingClock, 0u);  // the tick ended at the ping: no advance
    EXPECT_EQ(m.form.Bursts().Pinger()->TargetAddress(), Octets(8, 8, 8, 8));
    EXPECT_TRUE(m.View().timerEnabled);
    EXPECT_TRUE(m.sockets.sent.empty());
}

std::vector<std::uint16_t> TargetsErrors(const MonitorState& s) {
    std::vector<std::uint16_t> errors;
    for (std::size_t i = 0; i < s.PingTargetCount; ++i) errors.push_back(s.PingTargets[i].Errors);
    return errors;
}

// The number of log lines that tell how to give the program the right to ping.
std::size_t FixLines(const std::vector<std::string>& log) {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("No ICMP available: ") &&
               line.find("`sudo setcap cap_net_raw+ep /opt/tessarin/tessarin`") != std::string::npos &&
               line.find("net.ipv4.ping_group_range") != std::string::npos;
    }));
}

TEST(PingBursts, NoIcmpIsToldOnceForEachConnection) {
    const struct {
        const char* name;
        bool redialled;  // else found again by the check
    } rows[] = {
        {"redialled", true},
        {"found again", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m(IcmpMode::Unavailable);
        m.StartOnline();
        MonitorState& s = m.State();
        m.NextTick();
        ASSERT_EQ(m.toolkit.errorBoxes.size(), 1u);
        EXPECT_EQ(FixLines(m.eventLog.lines), 1u);
        const auto errors = TargetsErrors(s);

        // Past a whole ping interval, with its new burst: nothing more is tried or counted.
        for (int i = 0; i < 200; ++i) m.NextTick();
        EXPECT_EQ(m.toolkit.errorBoxes.size(), 1u);
        EXPECT_EQ(FixLines(m.eventLog.lines), 1u);
        EXPECT_EQ(TargetsErrors(s), errors);
        EXPECT_EQ(s.UnansweredPings, 1u);
        EXPECT_GT(s.PingsDue, 0);

        // The next connection is told again, once.
        if (row.redialled) m.internet.connected = false;  // lost; the dial brings it back
        else m.internet.renewed = true;
        m.NextTick();
        EXPECT_EQ(m.toolkit.errorBoxes.size(), 2u);
        EXPECT_EQ(FixLines(m.eventLog.lines), 2u);
        for (int i = 0; i < 5; ++i) m.NextTick();
        EXPECT_EQ(m.toolkit.errorBoxes.size(), 2u);
        EXPECT_TRUE(m.sockets.sent.empty());
    }
}

// ---- The window's ping component ------------------------------------------------------------

TEST(Pinger, WindowConfiguresItsComponentFromTheInterval) {
    Monitor m;
    m.files.files[kConfigPath] = "[IntervalDuration]=1001\r\n";
    m.StartOnline();
    ExpectPingerSettings(*m.form.Bursts().Pinger(), 500);
}

TEST(Pinger, ThirtyThreeUnansweredPingsRenewTheComponentOnTheNextTick) {
    const struct {
        int pings;
        bool renewed;
    } rows[] = {
        {32, false},
        {33, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pings);
        Monitor m;
        m.files.files[kConfigPath] = "[IntervalDuration]=1001\r\n";
        m.StartOnline();
        MonitorState& s = m.State();
        const WindowHandle window = m.form.Bursts().Pinger()->Window();
        for (int i = 0; i < row.pings; ++i) m.NextTick();
        ASSERT_EQ(s.UnansweredPings, static_cast<std::uint32_t>(row.pings));
        const Socket oldSocket = m.sockets.sent.back().socket;

        m.NextTick();

        TPing& pinger = *m.form.Bursts().Pinger();
        // A fresh component has a hidden window of its own.
        EXPECT_EQ(pinger.Window() != window, row.renewed);
        EXPECT_EQ(m.sockets.open.count(oldSocket) == 0, row.renewed);
        EXPECT_EQ(m.sockets.sent.back().socket != oldSocket, row.renewed);
        EXPECT_EQ(s.UnansweredPings, row.renewed ? 1u : 33u);
        ExpectPingerSettings(pinger, 500);

        // Its outcomes reach the window.
        m.AnswerLastRequest(kReplier, 30);
        m.toolkit.ProcessMessages();
        EXPECT_EQ(m.Status(), "2: ping 192.0.2.7 in 30ms");
        EXPECT_EQ(s.UnansweredPings, 0u);
    }
}

TEST(Pinger, SuccessfulRedialRenewsTheComponent) {
    Monitor m;
    m.files.files[kConfigPath] = "[IntervalDuration]=1001\r\n";
    m.StartOnline();
    m.NextTick();
    const WindowHandle window = m.form.Bursts().Pinger()->Window();
    const Socket oldSocket = m.sockets.sent.back().socket;
    m.internet.connected = false;  // lost; the dial brings it back
    m.internet.dialResult = 0;

    m.NextTick();

    ASSERT_EQ(m.internet.dials.size(), 1u);
    TPing& pinger = *m.form.Bursts().Pinger();
    EXPECT_NE(pinger.Window(), window);
    EXPECT_EQ(m.sockets.open.count(oldSocket), 0u);
    ExpectPingerSettings(pinger, 500);
    // The same tick pings through the new component, and its reply reaches the window.
    ASSERT_EQ(m.sockets.sent.size(), 2u);
    EXPECT_NE(m.sockets.sent.back().socket, oldSocket);
    m.AnswerLastRequest(kReplier, 5);
    m.toolkit.ProcessMessages();
    EXPECT_EQ(m.Status(), "2: ping 192.0.2.7 in 5ms");
}

TEST(Pinger, CloseFreesTheComponentAndItsLateRepliesAreDropped) {
    Monitor m;
    m.StartOnline();
    m.NextTick();
    const Socket s = m.sockets.sent.back().socket;
    m.AnswerLastRequest(kReplier, 5);
    const std::string before = m.Status();

    ASSERT_TRUE(m.toolkit.RequestClose());
    m.toolkit.ProcessMessages();

    EXPECT_EQ(m.form.Bursts().Pinger(), nullptr);
    EXPECT_EQ(m.sockets.open.count(s), 0u);
    EXPECT_EQ(m.State().PingsDue, 3);
    EXPECT_EQ(m.Status(), before);
    EXPECT_TRUE(m.toolkit.errorBoxes.empty());
}

// ---- what the record is told -----------------------------------------------------------------

TEST(PingBursts, TellTheRecordEachOutcomeASilentTargetsLossesAndEachBurstsEnd) {
    Monitor m(IcmpMode::RawSocket);
    m.StartOnline();
    m.recorder.lines.clear();
    // 9.9.9.9 never answers; 1.1.1.1 does, in 20 ms.
    m.toolkit.randomValues = {2, 0, 2, 0, 0};
    for (int tick = 0; tick < 5; ++tick) {
        m.NextTick();
        if (m.sockets.sent.back().to.sin_addr == Octets(1, 1, 1, 1)) {
            m.AnswerLastRequest(Octets(1, 1, 1, 1), 20);
            m.toolkit.ProcessMessages();
        }
    }
    ASSERT_EQ(m.PingsDue(), 0);
    EXPECT_EQ(m.recorder.Lines("P").size(), 5u);
    EXPECT_EQ((std::vector<std::string>{m.recorder.Lines("P")[0], m.recorder.Lines("P")[1],
                                        m.recorder.Lines("P")[2]}),
              (std::vector<std::string>{"PingOutcome 9.9.9.9 lost", "PingOutcome 1.1.1.1 answered 20",
                                        "PingOutcome 9.9.9.9 lost"}));
    const std::vector<std::string> ends = m.recorder.Lines("BurstEnded");
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(m.recorder.lines.back(), "BurstEnded");  // right after the last reply due

    // A burst cut short by a new one while its request is out ends in the record once that
    // request has its outcome, here a loss when the next request is due.
    m.recorder.lines.clear();
    m.toolkit.randomValues = {2, 0};
    m.form.Bursts().RequestReplies(3);
    m.NextTick();
    m.form.Bursts().RequestReplies(3);
    EXPECT_TRUE(m.recorder.Lines("BurstEnded").empty());
    m.NextTick();
    EXPECT_EQ((std::vector<std::string>(m.recorder.lines.begin(), m.recorder.lines.begin() + 2)),
              (std::vector<std::string>{"PingOutcome 9.9.9.9 lost", "BurstEnded"}));
}

}  // namespace
}  // namespace tessarin

// ---- the tally each burst leaves in the log ---------------------------------------------------

namespace tessarin {
namespace {
namespace burst_tally {

using Monitor = sim::LoggingMonitor;
using sim::EchoReply;

TEST(EventLog, EachBurstEndsWithItsRepliesAndLossesPerTarget) {
    Monitor m;
    m.StartOnline();
    m.Lines().clear();
    // Targets 1.1.1.1 (slot 0) and 8.8.8.8 (slot 1); 8.8.8.8 never answers.
    m.toolkit.randomValues = {0, 1, 0, 1, 0};
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1));
    for (const std::uint32_t answers : {1u, 0u, 1u, 0u, 1u}) {
        m.icmpLibrary.replies = answers;
        m.NextTick();
    }
    ASSERT_EQ(m.form.State().PingsDue, 0);
    std::vector<std::string> bursts;
    for (const std::string& line : m.Lines()) {
        if (line.rfind("Ping burst:", 0) == 0) bursts.push_back(line);
    }
    EXPECT_EQ(bursts, (std::vector<std::string>{"Ping burst: 1.1.1.1 3 replies 0 lost, 8.8.8.8 0 replies 2 lost"}));
}

TEST(EventLog, ABurstCutShortByTheButtonIsTalliedAsFarAsItGot) {
    Monitor m;
    m.StartOnline();
    m.icmpLibrary.reply = EchoReply(Octets(1, 1, 1, 1));
    m.NextTick();
    m.Lines().clear();
    m.toolkit.ClickPingButton();
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"Ping burst: 1.1.1.1 1 replies 0 lost"}));
    m.toolkit.ClickPingButton();  // nothing sent since: nothing to tell
    EXPECT_EQ(m.Lines().size(), 1u);
}

TEST(EventLog, ATargetThatStopsAnsweringIsOneWarningAndOneInfoWhenItAnswersAgain) {
    const IPv4Address dead = Octets(9, 9, 9, 9);
    const IPv4Address live = Octets(1, 1, 1, 1);
    using Lines = std::vector<std::pair<std::string, LogLevel>>;
    const struct {
        std::vector<PingBursts::TargetTally> burst;
        Lines lines;
    } rows[] = {
        {{{live, 3, 3}, {dead, 2, 0}}, {}},  // two lost: no news yet
        {{{dead, 1, 0}}, {{"Ping target 9.9.9.9 stopped answering", LogLevel::Warning}}},
        {{{dead, 3, 0}, {live, 1, 0}}, {}},  // still silent: said once
        {{{dead, 3, 0}}, {}},
        {{{live, 2, 1}}, {}},  // a lost one in between resets nothing
        {{{dead, 3, 1}}, {{"Ping target 9.9.9.9 answers again", LogLevel::Info}}},
        {{{dead, 2, 0}}, {}},  // counted afresh
        {{{dead, 0, 1}}, {}},  // a late reply ends the count
        {{{dead, 2, 0}}, {}},
    };
    std::map<IPv4Address, unsigned> unanswered;
    int at = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(TargetAnswerChanges(row.burst, unanswered), row.lines) << "burst " << at;
        ++at;
    }
}

}  // namespace burst_tally
}  // namespace
}  // namespace tessarin
