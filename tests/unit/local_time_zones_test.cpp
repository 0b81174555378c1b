// Local hours, days and months in the zones the C library reads from the system's time zone
// files (tzdata): where a clock change skips or repeats midnight, where a whole day is skipped,
// where an hour is cut in half. Every step moves forward, so every loop over them ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "record/local_time.h"
#include "record/picture.h"
#include "record/summary.h"

namespace tessarin::testing {
namespace {

const std::filesystem::path kZoneFolder = "/usr/share/zoneinfo";

// The zone the C library uses, for as long as the object lives.
class ZoneSetting {
public:
    explicit ZoneSetting(const std::string& name) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        Use(name);
    }
    ~ZoneSetting() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void Use(const std::string& name) {
        setenv("TZ", (":" + name).c_str(), 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

std::int64_t Local(int year, int month, int day, int hour = 0, int minute = 0) {
    CivilTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    return MsFromCivil(c);  // the local time read as if it were UTC
}

std::int64_t DateOf(const TimeZone& zone, std::int64_t t) {
    const CivilTime c = ToLocal(zone, t);
    return DaysFromCivil(c.year, c.month, c.day);
}

std::int64_t MonthOf(const TimeZone& zone, std::int64_t t) {
    const CivilTime c = ToLocal(zone, t);
    return c.year * 12 + c.month - 1;
}

std::string Where(const TimeZone& zone, std::int64_t t) {
    return UtcIsoText(t) + " (local " + LocalMinuteText(zone, t) + ")";
}

// One day from `start`, a day's start: it ends later, holds one date, and the next day's start
// begins a later date. Answers the next start in `next`.
::testing::AssertionResult DayStepHolds(const TimeZone& zone, std::int64_t start, std::int64_t& next) {
    next = NextLocalDay(zone, start);
    if (next <= start) return ::testing::AssertionFailure() << "the day after " << Where(zone, start) << " is not later";
    if (DateOf(zone, next - 1) != DateOf(zone, start) || DateOf(zone, next) <= DateOf(zone, start) ||
        DateOf(zone, start - 1) >= DateOf(zone, start)) {
        return ::testing::AssertionFailure() << "the day " << Where(zone, start) << " to " << Where(zone, next)
                                             << " is not one local date";
    }
    if (LocalDayStart(zone, next) != next || LocalDayStart(zone, next - 1) != start) {
        return ::testing::AssertionFailure() << "the day's start of " << Where(zone, next) << " or the moment before";
    }
    return ::testing::AssertionSuccess();
}

// One hour from `start`: at most an hour long, on a round local hour unless a clock change
// began it, and the next one begins where it ends.
::testing::AssertionResult HourStepHolds(const TimeZone& zone, std::int64_t start, std::int64_t& next) {
    next = NextLocalHour(zone, start);
    if (next <= start || next - start > kHourMs) {
        return ::testing::AssertionFailure() << "the hour after " << Where(zone, start) << " ends at " << Where(zone, next);
    }
    const CivilTime local = ToLocal(zone, start);
    if ((local.minute != 0 || local.second != 0) && zone.OffsetMs(start - 1) == zone.OffsetMs(start)) {
        return ::testing::AssertionFailure() << "the hour " << Where(zone, start) << " is not on a round hour";
    }
    if (LocalHourStart(zone, next) != next || LocalHourStart(zone, next - 1) != start) {
        return ::testing::AssertionFailure() << "the hour's start of " << Where(zone, next) << " or the moment before";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MonthStepHolds(const TimeZone& zone, std::int64_t start, std::int64_t& next) {
    next = NextLocalMonth(zone, start);
    if (next <= start || MonthOf(zone, next) != MonthOf(zone, start) + 1 || MonthOf(zone, next - 1) != MonthOf(zone, start)) {
        return ::testing::AssertionFailure() << "the month after " << Where(zone, start) << " is " << Where(zone, next);
    }
    if (LocalMonthStart(zone, next) != next || LocalMonthStart(zone, next - 1) != start) {
        return ::testing::AssertionFailure() << "the month's start of " << Where(zone, next) << " or the moment before";
    }
    return ::testing::AssertionSuccess();
}

bool ZoneFilesThere() { return std::filesystem::exists(kZoneFolder / "America" / "Santiago"); }

// A day a clock change made other than 24 hours from midnight to midnight.
struct OddDay {
    const char* zone;
    int year, month, day;
    int startHour;     // the local hour it begins at: 1 where its midnight was skipped
    int hours;         // its length
    int nextDay;       // the date of the day after it (Apia skipped the 30th)
};

class OddDayTest : public ::testing::TestWithParam<OddDay> {};

TEST_P(OddDayTest, BeginsAtTheFirstMomentOfItsDateAndEachStepMovesOn) {
    if (!ZoneFilesThere()) GTEST_SKIP() << "no time zone files in " << kZoneFolder << " (tzdata)";
    const OddDay& odd = GetParam();
    ZoneSetting setting(odd.zone);
    const SystemTimeZone zone;

    const std::int64_t noon = FromLocal(zone, CivilFromMs(Local(odd.year, odd.month, odd.day, 12)));
    const std::int64_t start = LocalDayStart(zone, noon);
    const CivilTime begins = ToLocal(zone, start);
    EXPECT_EQ(begins.day, odd.day);
    EXPECT_EQ(begins.hour, odd.startHour);
    EXPECT_EQ(begins.minute, 0);
    std::int64_t next = 0;
    ASSERT_TRUE(DayStepHolds(zone, start, next));
    EXPECT_EQ(next - start, odd.hours * kHourMs);
    EXPECT_EQ(ToLocal(zone, next).day, odd.nextDay);
    // A date given as an option is read the same way: its midnight, or the first moment after.
    EXPECT_EQ(FromLocal(zone, CivilFromMs(Local(odd.year, odd.month, odd.day))), start);

    // The days, hours and months around it, as the history's steps walk them.
    std::int64_t day = LocalDayStart(zone, start - 5 * kDayMs);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(DayStepHolds(zone, day, day));
    for (std::int64_t hour = LocalHourStart(zone, start - 30 * kHourMs); hour < start + 30 * kHourMs;) {
        ASSERT_TRUE(HourStepHolds(zone, hour, hour));
    }
    std::int64_t month = LocalMonthStart(zone, start - 62 * kDayMs);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(MonthStepHolds(zone, month, month));

    // The summary and the picture over the weeks around it end, one row or tick per date.
    const std::int64_t since = start - 5 * kDayMs, until = start + 5 * kDayMs;
    for (const SummaryStep step : {SummaryStep::Hour, SummaryStep::Day, SummaryStep::Month}) {
        const HistorySummary summary = Summarize(zone, since, until, step, {}, {});
        ASSERT_FALSE(summary.steps.empty());
        for (const StepSummary& row : summary.steps) ASSERT_LT(row.start, row.end);
        for (std::size_t i = 1; i < summary.steps.size(); ++i) ASSERT_EQ(summary.steps[i].start, summary.steps[i - 1].end);
    }
    // Each day row the next date, but over the skipped one.
    const std::vector<StepSummary> days = Summarize(zone, since, until, SummaryStep::Day, {}, {}).steps;
    for (std::size_t i = 1; i < days.size(); ++i) {
        EXPECT_EQ(DateOf(zone, days[i].start) - DateOf(zone, days[i - 1].start),
                  days[i - 1].start == start ? odd.nextDay - odd.day : 1)
            << LocalDateText(zone, days[i].start);
    }
    PictureData data;
    data.since = since;
    data.until = until;
    const std::string svg = PictureSvg(data, zone);
    char label[32];
    std::snprintf(label, sizeof label, ">%02d-%02d<", odd.month, odd.day);
    EXPECT_NE(svg.find(label), std::string::npos) << label;
    std::snprintf(label, sizeof label, ">%02d-%02d<", odd.month, odd.day + 1);
    EXPECT_EQ(svg.find(label) == std::string::npos, odd.nextDay != odd.day + 1) << label;
    for (const int days : {7, 30, 84, 400}) {
        data.since = start - days * kDayMs;
        data.until = start + days * kDayMs;
        EXPECT_NE(PictureSvg(data, zone).find("class=\"axis\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, OddDayTest,
    ::testing::Values(OddDay{"America/Santiago", 2018, 8, 12, 1, 23, 13},  // midnight skipped
                      OddDay{"America/Santiago", 2019, 4, 6, 0, 25, 7},    // the next midnight an hour late
                      OddDay{"America/Sao_Paulo", 2018, 11, 4, 1, 23, 5},
                      OddDay{"America/Sao_Paulo", 2019, 2, 16, 0, 25, 17},
                      OddDay{"America/Havana", 2018, 3, 11, 1, 23, 12},
                      OddDay{"America/Havana", 2018, 11, 4, 0, 25, 5},     // midnight shown twice
                      OddDay{"America/Asuncion", 2018, 10, 7, 1, 23, 8},
                      OddDay{"America/Asuncion", 2019, 3, 23, 0, 25, 24},
                      OddDay{"Pacific/Apia", 2011, 12, 29, 0, 24, 31}));   // the 30th skipped whole

TEST(LocalTimeZones, AnHourCutByAHalfHourChangeEndsAndBeginsAtIt) {
    if (!ZoneFilesThere()) GTEST_SKIP() << "no time zone files in " << kZoneFolder << " (tzdata)";
    ZoneSetting setting("Australia/Lord_Howe");
    const SystemTimeZone zone;
    // 2018-10-07 02:00 (+10:30) became 02:30 (+11): the hour from 01:00 ends there, the next
    // is half an hour long, and at the end of summer 02:00 (+11) became 01:30 again.
    const std::int64_t change = Local(2018, 10, 7, 2) - (10 * 60 + 30) * kMinuteMs;
    EXPECT_EQ(NextLocalHour(zone, change - 10 * kMinuteMs), change);
    EXPECT_EQ(LocalHourStart(zone, change + 10 * kMinuteMs), change);
    EXPECT_EQ(NextLocalHour(zone, change), change + 30 * kMinuteMs);
    const std::int64_t back = Local(2019, 4, 7, 2) - 11 * kHourMs;
    EXPECT_EQ(NextLocalHour(zone, back - 10 * kMinuteMs), back);
    EXPECT_EQ(NextLocalHour(zone, back), back + 30 * kMinuteMs);
}

// Offsets change at whole seconds; a week is shorter than any offset lasted since 1970 but a
// few, so a change between two samples a week apart is one change.
std::int64_t ChangeIn(const TimeZone& zone, std::int64_t from, std::int64_t until) {
    const std::int64_t offset = zone.OffsetMs(from);
    while (until - from > 1000) {
        const std::int64_t middle = from + (until - from) / 2000 * 1000;
        if (zone.OffsetMs(middle) == offset) from = middle;
        else until = middle;
    }
    return until;
}

// Every zone file once (links and copies share their bytes), without the leap-second variants.
std::vector<std::string> ZoneNames() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneFolder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = std::filesystem::relative(entry.path(), kZoneFolder).generic_string();
        if (name.rfind("right/", 0) == 0 || name.rfind("posix/", 0) == 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.rfind("TZif", 0) != 0 || !seen.insert(bytes).second) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LocalTimeZones, EveryStepInEveryZoneFrom1970To2037MovesForward) {
    if (!ZoneFilesThere()) GTEST_SKIP() << "no time zone files in " << kZoneFolder << " (tzdata)";
    const std::vector<std::string> names = ZoneNames();
    ASSERT_GT(names.size(), 100u);
    ZoneSetting setting("UTC");
    const SystemTimeZone zone;
    const std::int64_t first = Local(1970, 1, 2), last = Local(2037, 12, 1);
    std::size_t changes = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        setting.Use(name);
        // Every month, which walks the whole range.
        for (std::int64_t month = LocalMonthStart(zone, first); month < last;) {
            const std::int64_t next = NextLocalMonth(zone, month);
            ASSERT_GT(next, month) << Where(zone, month);
            ASSERT_EQ(MonthOf(zone, next), MonthOf(zone, month) + 1) << Where(zone, month);
            month = next;
        }
        // Around every kind of clock change (its local time, the offsets, whether on a month's
        // first day): the month, days and hours across it. The same change each year is the
        // same case.
        std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>> kinds;
        std::int64_t offset = zone.OffsetMs(first);
        for (std::int64_t week = first; week < last; week += 7 * kDayMs) {
            const std::int64_t later = zone.OffsetMs(week + 7 * kDayMs);
            if (later == offset) continue;
            offset = later;
            const std::int64_t change = ChangeIn(zone, week, week + 7 * kDayMs);
            const std::int64_t before = zone.OffsetMs(change - 1);
            const CivilTime local = ToLocal(zone, change - 1);
            if (!kinds.emplace((change + before) % kDayMs, before, zone.OffsetMs(change), local.day == 1 || ToLocal(zone, change).day == 1).second) {
                continue;
            }
            ++changes;
            std::int64_t month = LocalMonthStart(zone, change), ignored = 0;
            ASSERT_TRUE(MonthStepHolds(zone, month, ignored));
            std::int64_t day = LocalDayStart(zone, change - kDayMs);
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(DayStepHolds(zone, day, day));
            for (std::int64_t hour = LocalHourStart(zone, change - kHourMs); hour < change + kHourMs;) {
                ASSERT_TRUE(HourStepHolds(zone, hour, hour));
            }
        }
    }
    EXPECT_GT(changes, 500u);
}

// Zones that no file describes, at the edges of what the steps must survive.
class ShiftZone : public TimeZone {
public:
    ShiftZone(std::int64_t at, std::int64_t before, std::int64_t after) : at_(at), before_(before), after_(after) {}
    std::int64_t OffsetMs(std::int64_t utcMs) const override { return utcMs < at_ ? before_ : after_; }

private:
    std::int64_t at_, before_, after_;
};

TEST(LocalTime, AClockSetBackAcrossMidnightStillStepsForward) {
    // At 00:30 local the clock goes back to 23:30 of the day before: that midnight is passed
    // twice.
    const std::int64_t at = Local(2030, 6, 2, 0, 30);
    const ShiftZone zone(at, 0, -kHourMs);
    std::int64_t day = LocalDayStart(zone, at - 3 * kDayMs);
    while (day < at + 3 * kDayMs) {
        const std::int64_t next = NextLocalDay(zone, day);
        ASSERT_GT(next, day) << UtcIsoText(day);
        ASSERT_LE(LocalDayStart(zone, next - 1), next - 1);
        day = next;
    }
    for (std::int64_t t = at - 2 * kHourMs; t < at + 2 * kHourMs; t += 7 * kMinuteMs) {
        EXPECT_GT(NextLocalDay(zone, t), t) << UtcIsoText(t);
        EXPECT_LE(LocalDayStart(zone, t), t) << UtcIsoText(t);
        EXPECT_GT(NextLocalMonth(zone, t), t) << UtcIsoText(t);
        EXPECT_GT(NextLocalHour(zone, t), t) << UtcIsoText(t);
        EXPECT_LE(LocalHourStart(zone, t), t) << UtcIsoText(t);
    }
}

TEST(LocalTime, AMonthWhoseFirstWasSkippedBeginsAfterTheSkip) {
    // The clock jumps a whole day forward over the 1st of July.
    const std::int64_t at = Local(2030, 6, 30, 22) - (-10 * kHourMs);
    const ShiftZone zone(at, -10 * kHourMs, 14 * kHourMs);
    const std::int64_t start = NextLocalMonth(zone, at - 5 * kDayMs);
    EXPECT_EQ(start, at);
    EXPECT_EQ(LocalMonthStart(zone, at + kHourMs), at);
    EXPECT_EQ(LocalMonthText(zone, start), "2030-07");
}

}  // namespace
}  // namespace tessarin::testing
