// The traffic meter against the simulated platform: totals, rates and gauges from the
// interface counters, new baselines, failed and backward readings.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::kOnlineIf;
using sim::Monitor;

constexpr const char* kBefore = "(before)";

TEST(TrafficMeter, AddsTheBytesSinceThePreviousReadingAndShowsTheRates) {
    constexpr std::int64_t kIn = 5000000000;  // beyond 32 bits
    constexpr std::int64_t kOut = 77;
    const struct {
        const char* name;
        std::uint32_t interval;
        std::uint64_t lastIn, in, lastOut, out;
        std::int64_t addedIn;
        std::int64_t gaugeIn;
        const char* rateIn;
        std::int64_t addedOut;
        std::int64_t gaugeOut;
        const char* rateOut;
    } rows[] = {
        // 3 GiB and 5 GiB in one minute's tick: more than a 32-bit counter holds apart.
        {.name = "3 GiB received in 60 s", .interval = 60000, .lastIn = 1000, .in = 3221226472,
          .lastOut = 9000, .out = 9000, .addedIn = 3221225472, .gaugeIn = 786432,
          .rateIn = "419430 KBps", .addedOut = 0, .gaugeOut = 0, .rateOut = "0 KBps"},
        {.name = "5 GiB sent in 60 s past 2^32", .interval = 60000, .lastIn = 10, .in = 10,
          .lastOut = 4294967000u, .out = 9663676120u, .addedIn = 0, .gaugeIn = 0,
          .rateIn = "0 KBps", .addedOut = 5368709120, .gaugeOut = 131072,
          .rateOut = "699050 KBps"},
        {.name = "both readings beyond 32 bits", .interval = 1000, .lastIn = 0x1'2345'0000,
          .in = 0x1'2345'0000 + 1000, .lastOut = 0x7'0000'0000, .out = 0x7'0000'0000 + 1000,
          .addedIn = 1000, .gaugeIn = 8000, .rateIn = "7 KBps", .addedOut = 1000,
          .gaugeOut = 8000, .rateOut = "7 KBps"},
        {.name = "2.5 to 2 and 3.5 to 4", .interval = 2000, .lastIn = 100, .in = 105,
          .lastOut = 100, .out = 107, .addedIn = 5, .gaugeIn = 16, .rateIn = "0 KBps",
          .addedOut = 7, .gaugeOut = 32, .rateOut = "0 KBps"},
        {.name = "3.5 to 4 and 2.5 to 2", .interval = 2000, .lastIn = 100, .in = 107,
          .lastOut = 100, .out = 105, .addedIn = 7, .gaugeIn = 32, .rateIn = "0 KBps",
          .addedOut = 5, .gaugeOut = 16, .rateOut = "0 KBps"},
        {.name = "1.5 to 2 and 0.5 to 0", .interval = 2000, .lastIn = 100, .in = 103,
          .lastOut = 100, .out = 101, .addedIn = 3, .gaugeIn = 16, .rateIn = "0 KBps",
          .addedOut = 1, .gaugeOut = 0, .rateOut = "0 KBps"},
        {.name = "100 bytes in 2500 ms", .interval = 2500, .lastIn = 0, .in = 100, .lastOut = 0,
          .out = 100, .addedIn = 100, .gaugeIn = 320, .rateIn = "0 KBps", .addedOut = 100,
          .gaugeOut = 320, .rateOut = "0 KBps"},
        {.name = "1000 bytes received in 1000 ms", .interval = 1000, .lastIn = 0, .in = 1000,
          .lastOut = 0, .out = 0, .addedIn = 1000, .gaugeIn = 8000, .rateIn = "7 KBps",
          .addedOut = 0, .gaugeOut = 0, .rateOut = "0 KBps"},
        {.name = "1000 bytes sent in 1000 ms", .interval = 1000, .lastIn = 0, .in = 0, .lastOut = 0,
          .out = 1000, .addedIn = 0, .gaugeIn = 0, .rateIn = "0 KBps", .addedOut = 1000,
          .gaugeOut = 8000, .rateOut = "7 KBps"},
        {.name = "above the line rates", .interval = 1000, .lastIn = 0, .in = 200000, .lastOut = 0,
          .out = 20000, .addedIn = 200000, .gaugeIn = 786432, .rateIn = "1562 KBps",
          .addedOut = 20000, .gaugeOut = 131072, .rateOut = "156 KBps"},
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
        m.State().LastInOctets = static_cast<std::int64_t>(row.lastIn);
        m.State().LastOutOctets = static_cast<std::int64_t>(row.lastOut);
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
        EXPECT_EQ(m.View().gaugeProgress[Gauge::In], row.gaugeIn);
        EXPECT_EQ(m.View().gaugeProgress[Gauge::Out], row.gaugeOut);
        EXPECT_EQ(m.View().captions[Caption::RateIn], row.rateIn);
        EXPECT_EQ(m.View().captions[Caption::RateOut], row.rateOut);
        EXPECT_EQ(m.State().LastInOctets, static_cast<std::int64_t>(row.in));
        EXPECT_EQ(m.State().LastOutOctets, static_cast<std::int64_t>(row.out));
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
        std::int64_t lastIn, lastOut;
        std::uint64_t in, out;  // the readings after the restart
    } rows[] = {
        {"received counter restarted", 5000, 700, 1000, 700},
        {"sent counter restarted", 5000, 700, 5000, 100},
        // A 64-bit counter that reads low after a high reading was restarted, not wrapped.
        {"restarted just past 2^32", 4294967000, 700, 200, 700},
        {"restarted from beyond 32 bits", 0x1'0000'1000, 700, 0x1000 + 5000, 700},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        m.State().LastInOctets = row.lastIn;
        m.State().LastOutOctets = row.lastOut;
        m.ipHelper.interfaces[kOnlineIf] = {row.in, row.out};

        m.form.Meter().UpdateTraffic();

        EXPECT_EQ(m.State().IncomingTraffic, 0);
        EXPECT_EQ(m.State().OutgoingTraffic, 0);
        EXPECT_EQ(m.State().LastInOctets, static_cast<std::int64_t>(row.in));
        EXPECT_EQ(m.State().LastOutOctets, static_cast<std::int64_t>(row.out));

        m.ipHelper.interfaces[kOnlineIf] = {row.in + 300, row.out + 60};
        m.form.Meter().UpdateTraffic();
        EXPECT_EQ(m.State().IncomingTraffic, 300);
        EXPECT_EQ(m.State().OutgoingTraffic, 60);
    }
}

TEST(TrafficMeter, OneDirectionReadingBackwardsKeepsTheOthersBytes) {
    const struct {
        const char* name;
        std::uint64_t in, out;  // after readings of 5000 in and 700 out
        std::int64_t totalIn, totalOut;
    } rows[] = {
        {.name = "received went back", .in = 1000, .out = 760, .totalIn = 0, .totalOut = 60},
        {.name = "sent went back", .in = 5300, .out = 100, .totalIn = 300, .totalOut = 0},
        {.name = "both went back", .in = 10, .out = 10, .totalIn = 0, .totalOut = 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Monitor m;
        m.StartOnline();
        m.ipHelper.interfaces[kOnlineIf] = {5000, 700};
        m.form.Meter().UpdateTraffic();
        m.ipHelper.interfaces[kOnlineIf] = {row.in, row.out};

        m.form.Meter().UpdateTraffic();

        EXPECT_EQ(m.State().IncomingTraffic, row.totalIn);
        EXPECT_EQ(m.State().OutgoingTraffic, row.totalOut);
        EXPECT_EQ(m.State().LastInOctets, static_cast<std::int64_t>(row.in));
        EXPECT_EQ(m.State().LastOutOctets, static_cast<std::int64_t>(row.out));
    }
}

TEST(TrafficMeter, AnotherInterfaceStartsANewBaseline) {
    Monitor m;
    m.StartOnline();
    m.ipHelper.interfaces[kOnlineIf] = {5000, 700};
    m.form.Meter().UpdateTraffic();
    // The link was recreated: a new index, with counters of its own from zero.
    m.State().InternetIfIndex = 9;
    m.ipHelper.interfaces[9] = {4000, 100};
    m.form.Meter().UpdateTraffic();
    EXPECT_EQ(m.State().IncomingTraffic, 0);
    EXPECT_EQ(m.State().OutgoingTraffic, 0);
    m.ipHelper.interfaces[9] = {4400, 150};
    m.form.Meter().UpdateTraffic();
    EXPECT_EQ(m.State().IncomingTraffic, 400);
    EXPECT_EQ(m.State().OutgoingTraffic, 50);
}

}  // namespace
}  // namespace tessarin
