// The record's accumulator and store on the simulated clock: the minute batching, the samples,
// the roll-ups, the retention, and what a file that cannot be written costs.
#include <filesystem>

#include "record_fixture.h"

namespace tessarin::testing {
namespace {

std::int64_t DataVersion(SqliteDb& db) {
    SqliteStatement version(db, "PRAGMA data_version");
    version.Step();
    return version.Int(0);
}

TEST_F(RecordTest, NothingIsWrittenBeforeTheMinuteEnds) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->PingOutcome("192.0.2.1", true, 40);
    recorder->Traffic(1000, 200);
    Run(59'000);
    EXPECT_FALSE(std::filesystem::exists(path));
    Run(1'000);
    const std::vector<SampleRow> minutes = Samples(Span::Minute);
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(minutes[0].t, kStart);
    EXPECT_EQ(minutes[0].coveredMs, 60'000);
    EXPECT_EQ(minutes[0].connectedMs, 60'000);
    EXPECT_EQ(minutes[0].bytesIn, 1000);
    EXPECT_EQ(minutes[0].bytesOut, 200);
    EXPECT_EQ(minutes[0].pings.at("192.0.2.1").tally.sent, 1);
}

TEST_F(RecordTest, OneCommitPerMinuteWhateverHappensInIt) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    Run(60'000);  // the file exists from here on
    SqliteDb reader(path, OpenMode::ReadOnly);
    std::int64_t version = DataVersion(reader);
    int commits = 0;
    for (int second = 0; second < 180; ++second) {
        // A ping and traffic on every tick, a burst end every ten.
        recorder->PingOutcome("192.0.2.1", second % 7 != 0, 30 + second % 5);
        recorder->Traffic(500, 50);
        if (second % 10 == 9) recorder->BurstEnded();
        Run(1'000);
        const std::int64_t now = DataVersion(reader);
        if (now != version) ++commits;
        version = now;
    }
    EXPECT_EQ(commits, 3);
}

TEST_F(RecordTest, ConnectedTimeIsSplitAtTheMinutes) {
    clock.Advance(30'000);  // the program starts half-way into a minute
    recorder->ProgramStarted();
    Run(15'000);
    recorder->ConnectionFound();  // at 0:45
    Run(45'000);
    recorder->ConnectionLost();  // at 1:30
    Run(50'000);                 // to 2:20, past the second minute's end
    const std::vector<SampleRow> minutes = Samples(Span::Minute);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].coveredMs, 30'000);
    EXPECT_EQ(minutes[0].connectedMs, 15'000);
    EXPECT_EQ(minutes[1].coveredMs, 60'000);
    EXPECT_EQ(minutes[1].connectedMs, 30'000);
}

TEST_F(RecordTest, AFlushWritesThePartialMinuteAndTheRestAddsToIt) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->Traffic(100, 10);
    Run(20'000);
    recorder->Flush();
    ASSERT_EQ(Samples(Span::Minute).size(), 1u);
    EXPECT_EQ(Samples(Span::Minute)[0].coveredMs, 20'000);
    recorder->Traffic(100, 10);
    Run(40'000);
    const std::vector<SampleRow> minutes = Samples(Span::Minute);
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(minutes[0].coveredMs, 60'000);
    EXPECT_EQ(minutes[0].bytesIn, 200);
    EXPECT_EQ(Samples(Span::Hour)[0].coveredMs, 60'000);
}

TEST_F(RecordTest, TheEndIsWrittenAtOnceWithHowTheProgramEnded) {
    recorder->ProgramStarted();
    Run(5'000);
    recorder->ProgramEnded(ProgramEnd::Signal);
    const std::vector<EventRow> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, event_kind::kProgramEnded);
    EXPECT_EQ(events[1].detail, "signal");
    EXPECT_EQ(Samples(Span::Minute)[0].coveredMs, 5'000);
}

TEST_F(RecordTest, EventsKeepTheirValuesAndTheDurationsTheRecordMeasured) {
    recorder->ProgramStarted();
    recorder->DialBegun("Provider");
    Run(7'000);
    recorder->DialEnded("Provider", 0);
    recorder->AddressChanged("198.51.100.7", "198.51.100.9", "ppp0");
    recorder->UploadBegun("ftp.example.org");
    Run(2'000);
    recorder->UploadEnded("ftp.example.org", UploadOutcome::Failed, "530 Login incorrect.");
    recorder->ReportFailed("No space left on device");
    recorder->ConfigSaved("/etc/tessarin/VarnConfig.cfg");
    recorder->Flush();
    const std::vector<EventRow> events = Events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[2].kind, event_kind::kDialEnded);
    EXPECT_EQ(events[2].subject, "Provider");
    EXPECT_EQ(events[2].code, 0);
    EXPECT_EQ(events[2].durationMs, 7'000);
    EXPECT_EQ(events[3].previous, "198.51.100.7");
    EXPECT_EQ(events[3].subject, "198.51.100.9");
    EXPECT_EQ(events[3].detail, "ppp0");
    EXPECT_EQ(events[5].code, 1);
    EXPECT_EQ(events[5].detail, "530 Login incorrect.");
    EXPECT_EQ(events[5].durationMs, 2'000);
    EXPECT_EQ(events[6].detail, "No space left on device");
    EXPECT_EQ(events[7].subject, "/etc/tessarin/VarnConfig.cfg");
}

TEST_F(RecordTest, ABurstIsSummarisedPerTarget) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    for (const std::uint32_t rtt : {50u, 30u, 40u, 90u}) recorder->PingOutcome("192.0.2.1", true, rtt);
    recorder->PingOutcome("192.0.2.1", false, 0);
    recorder->PingOutcome("192.0.2.2", false, 0);
    recorder->BurstEnded();
    Run(60'000);
    const std::vector<BurstRow> bursts = Bursts();
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].target, "192.0.2.1");
    EXPECT_EQ(bursts[0].sent, 5);
    EXPECT_EQ(bursts[0].answered, 4);
    EXPECT_EQ(bursts[0].rttMin, 30);
    EXPECT_EQ(bursts[0].rttMedian, 40);
    EXPECT_EQ(bursts[0].rttMax, 90);
    EXPECT_EQ(bursts[1].answered, 0);
    EXPECT_FALSE(bursts[1].rttMedian.has_value());
    const SampleRow::Pings pings = Samples(Span::Minute)[0].pings.at("192.0.2.1");
    EXPECT_EQ(pings.tally.lost, 1);
    EXPECT_EQ(pings.tally.rttSum, 210);
    EXPECT_EQ(pings.tally.rttMin, 30);
    EXPECT_EQ(pings.tally.rttMax, 90);
}

// Two hours, each with a five-minute outage and two redials in it, and a burst a minute.
TEST_F(RecordTest, HoursAndDaysRollUpTheMinutes) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    for (int hour = 0; hour < 2; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            if (minute == 10) {
                recorder->ConnectionLost();
                recorder->DialBegun("Provider");
                recorder->DialEnded("Provider", 691);
                recorder->DialBegun("Provider");
                recorder->DialEnded("Provider", 0);
            }
            if (minute == 15) recorder->ConnectionRenewed();
            recorder->PingOutcome("192.0.2.1", true, 20 + hour * 100 + minute % 3);
            recorder->BurstEnded();
            recorder->Traffic(1000, 100);
            Run(60'000);
        }
    }
    const std::vector<SampleRow> hours = Samples(Span::Hour);
    ASSERT_EQ(hours.size(), 2u);
    for (const SampleRow& hour : hours) {
        EXPECT_EQ(hour.coveredMs, 3'600'000);
        EXPECT_EQ(hour.connectedMs, 3'300'000);
        EXPECT_EQ(hour.outages, 1);
        EXPECT_EQ(hour.longestOutageMs, 300'000);
        EXPECT_EQ(hour.redials, 2);
        EXPECT_EQ(hour.bytesIn, 60'000);
        EXPECT_EQ(hour.pings.at("192.0.2.1").tally.sent, 60);
    }
    EXPECT_EQ(hours[0].pings.at("192.0.2.1").rttMedian, 21);
    EXPECT_EQ(hours[1].pings.at("192.0.2.1").rttMedian, 121);
    const std::vector<SampleRow> days = Samples(Span::Day);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].coveredMs, 7'200'000);
    EXPECT_EQ(days[0].outages, 2);
    EXPECT_EQ(days[0].redials, 4);
    EXPECT_EQ(days[0].pings.at("192.0.2.1").tally.rttMin, 20);
    EXPECT_EQ(days[0].pings.at("192.0.2.1").tally.rttMax, 122);
}

TEST_F(RecordTest, AnOutageStillUnderWayCountsWithItsLengthSoFar) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    Run(60'000);
    recorder->ConnectionLost();
    Run(20 * 60'000);
    EXPECT_EQ(Samples(Span::Hour)[0].outages, 1);
    EXPECT_EQ(Samples(Span::Hour)[0].longestOutageMs, 20 * 60'000);
}

// The day a minute rolls up into is the local one.
TEST_F(RecordTest, DaysAreLocalDays) {
    FixedTimeZone plusOne(3'600'000);
    store = std::make_unique<HistoryStore>(path, plusOne);
    recorder = std::make_unique<HistoryRecorder>(*store, clock, plusOne, log);
    clock.Set(kStart - 2 * kHourMs);  // 23:00 local
    recorder->ProgramStarted();
    Run(2 * kHourMs);
    const std::vector<SampleRow> days = Samples(Span::Day);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].t, kStart - kDayMs - kHourMs);
    EXPECT_EQ(days[0].coveredMs, kHourMs);
    EXPECT_EQ(days[1].t, kStart - kHourMs);
    EXPECT_EQ(days[1].coveredMs, kHourMs);
}

TEST_F(RecordTest, ALongGapIsTimeNotWatched) {
    recorder->ProgramStarted();
    Run(60'000);
    clock.Advance(3 * kHourMs);  // the machine slept
    Run(60'000);
    std::int64_t covered = 0;
    for (const SampleRow& minute : Samples(Span::Minute)) covered += minute.coveredMs;
    EXPECT_LE(covered, 2 * 60'000);
}

TEST_F(RecordTest, OldRowsGoByThemselves) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->PingOutcome("192.0.2.1", true, 20);
    recorder->BurstEnded();
    Run(60'000);
    // A minute on that day, and another after the machine slept an hour: the later reading
    // settles the clock of the first (one reading alone, which may be a clock set wrong, deletes
    // nothing).
    const auto after = [&](std::int64_t days) {
        clock.Set(kStart + days * kDayMs);
        recorder->Traffic(1, 1);
        Run(60'000);
        clock.Advance(kHourMs);
        recorder->Traffic(1, 1);
        Run(60'000);
    };
    const auto startedThen = [&](Span span) {
        const std::vector<SampleRow> rows = Samples(span, 0, kStart + kDayMs);
        return !rows.empty();
    };
    after(34);
    EXPECT_TRUE(startedThen(Span::Minute));
    after(36);
    EXPECT_FALSE(startedThen(Span::Minute));
    EXPECT_TRUE(startedThen(Span::Hour));
    EXPECT_TRUE(startedThen(Span::Day));
    EXPECT_EQ(Events().front().t, kStart);
    after(401);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Bursts().empty());
    EXPECT_TRUE(startedThen(Span::Hour));
    after(3652);
    EXPECT_TRUE(startedThen(Span::Day));
    after(3655);
    EXPECT_FALSE(startedThen(Span::Hour));
    EXPECT_FALSE(startedThen(Span::Day));
}

// The mark of a minute sample, straight from the file.
std::optional<std::int64_t> ClockJumped(const std::string& path, Span span, std::int64_t t) {
    SqliteDb db(path, OpenMode::ReadOnly);
    SqliteStatement select(db, "SELECT clock_jumped FROM samples WHERE span = ? AND t = ?");
    select.Bind(1, static_cast<std::int64_t>(span)).Bind(2, t);
    if (!select.Step()) return std::nullopt;
    return select.Int(0);
}

// A clock set wrong for one commit and then right again: every row from before is still
// there, and the minute measured under the wrong clock is kept and marked.
class ClockJumpTest : public RecordTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(ClockJumpTest, OneCommitUnderAWrongClockDeletesNothing) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->PingOutcome("192.0.2.1", true, 20);
    recorder->BurstEnded();
    Run(5 * 60'000 + 30'000);  // half-way into a minute, which is held for the next commit
    const std::int64_t right = clock.NowUtcMs();

    const std::int64_t wrong = right + GetParam();
    clock.Set(wrong);
    recorder->Traffic(500, 50);  // in the minute under the wrong clock
    Run(1'000);                  // the commit under it
    ASSERT_EQ(ClockJumped(path, Span::Minute, right - 30'000), 0);
    clock.Set(right + 2'000);
    Run(3 * 60'000);

    EXPECT_FALSE(Samples(Span::Minute, kStart, kStart + kMinuteMs).empty());
    EXPECT_FALSE(Samples(Span::Hour, kStart, kStart + kHourMs).empty());
    EXPECT_FALSE(Samples(Span::Day, kStart, kStart + kDayMs).empty());
    EXPECT_EQ(Events().front().t, kStart);
    EXPECT_EQ(Events().front().kind, event_kind::kProgramStarted);
    EXPECT_EQ(Bursts().size(), 1u);
    EXPECT_EQ(ClockJumped(path, Span::Minute, kStart), 0);
    const std::int64_t wrongMinute = wrong - wrong % kMinuteMs;
    const std::vector<SampleRow> kept = Samples(Span::Minute, wrongMinute, wrongMinute + kMinuteMs);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].bytesIn, 500);
    EXPECT_EQ(ClockJumped(path, Span::Minute, wrongMinute), 1);
    // The minutes after it, under the right clock again, are written as before.
    EXPECT_EQ(Samples(Span::Minute, right + 30'000, right + 30'000 + 2 * kMinuteMs).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Jumps, ClockJumpTest,
                         ::testing::Values(-kDayMs, 365 * kDayMs, 3653 * kDayMs, 36530 * kDayMs));

// The clock the retention goes by, over sequences of commits' readings.
TEST(ClockTrack, OnlyASettledClockMovesTheRetention) {
    constexpr std::int64_t t0 = kStart;
    ClockTrack track;
    track.last = track.runStart = t0;
    track.settled = t0;
    const auto take = [&](std::int64_t reading) { return TakeClockReading(track, reading); };
    // A minute later each time: the clock itself.
    EXPECT_EQ(take(t0 + kMinuteMs), t0 + kMinuteMs);
    EXPECT_EQ(take(t0 + 2 * kMinuteMs), t0 + 2 * kMinuteMs);
    // Ten years ahead, then right again: never past the right time.
    EXPECT_EQ(take(t0 + 3653 * kDayMs), t0 + 2 * kMinuteMs);
    EXPECT_FALSE(track.ranAhead);
    EXPECT_EQ(take(t0 + 3 * kMinuteMs), t0 + 3 * kMinuteMs);
    EXPECT_TRUE(track.ranAhead);
    // Three days off (a restart): the old time until a later run vouches for the new one.
    const std::int64_t t1 = t0 + 3 * kDayMs;
    EXPECT_EQ(take(t1), t0 + 3 * kMinuteMs);
    EXPECT_EQ(take(t1 + kMinuteMs), t0 + 3 * kMinuteMs);
    // A reboot into 2000, then the time from the network: that run happened.
    EXPECT_EQ(take(946684800000), 946684800000);
    EXPECT_EQ(take(t1 + kHourMs), t1 + kMinuteMs);
    EXPECT_EQ(take(t1 + kHourMs + kMinuteMs), t1 + kMinuteMs);
    // A year ahead for most of a day, then right: never past the right time.
    const std::int64_t ahead = t1 + 365 * kDayMs;
    for (std::int64_t m = 0; m < 23 * 60; m += 10) ASSERT_LE(*take(ahead + m * kMinuteMs), t1 + kHourMs + kMinuteMs);
    EXPECT_EQ(take(t1 + 2 * kHourMs), t1 + kHourMs + kMinuteMs);
    // A run that lasts a day settles: from then on it is the clock.
    const std::int64_t t2 = t1 + 2 * kHourMs;
    for (std::int64_t m = 1; m < 24 * 60; m += 10) take(t2 + m * kMinuteMs);
    EXPECT_EQ(take(t2 + kDayMs + kMinuteMs), t2 + kDayMs + kMinuteMs);
    EXPECT_EQ(take(t2 + kDayMs + 2 * kMinuteMs), t2 + kDayMs + 2 * kMinuteMs);
}

// A run of the program under a clock a year ahead, between two under the right one: kept,
// and marked once the clock is back, as are the hour and the day it was added to.
TEST_F(RecordTest, ARunUnderAClockAheadIsMarkedOnceTheClockIsBack) {
    const auto runFor = [&](std::int64_t at, std::int64_t length) {
        clock.Set(at);
        MakeRecorder();
        recorder->ProgramStarted();
        Run(length);
        recorder->ProgramEnded(ProgramEnd::Close);
    };
    const std::int64_t ahead = kStart + 365 * kDayMs;
    runFor(kStart, 5 * kMinuteMs);
    runFor(ahead, 5 * kMinuteMs);
    EXPECT_EQ(ClockJumped(path, Span::Minute, ahead + kMinuteMs), 0);  // not known yet
    runFor(kStart + 8 * kMinuteMs, 2 * kMinuteMs);

    const std::vector<SampleRow> wrong = Samples(Span::Minute, ahead, ahead + kHourMs);
    ASSERT_EQ(wrong.size(), 5u);
    for (const SampleRow& minute : wrong) EXPECT_EQ(ClockJumped(path, Span::Minute, minute.t), 1) << minute.t;
    EXPECT_EQ(ClockJumped(path, Span::Hour, ahead), 1);
    EXPECT_EQ(ClockJumped(path, Span::Day, ahead), 1);
    EXPECT_EQ(Samples(Span::Minute, kStart, kStart + kHourMs).size(), 7u);
    EXPECT_EQ(ClockJumped(path, Span::Minute, kStart), 0);
    EXPECT_EQ(ClockJumped(path, Span::Minute, kStart + 8 * kMinuteMs), 0);
    EXPECT_EQ(ClockJumped(path, Span::Hour, kStart), 0);
}

TEST_F(RecordTest, AFileFromBeforeTheMarkIsWrittenOnAndRead) {
    {
        SqliteDb db(path, OpenMode::ReadWriteCreate);
        // As the version before the marks made it, to the byte.
        db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS targets(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS events(
  t INTEGER NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '',
  previous TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '',
  code INTEGER, duration_ms INTEGER);
CREATE INDEX IF NOT EXISTS events_by_time ON events(t);
CREATE TABLE IF NOT EXISTS bursts(
  t INTEGER NOT NULL, target INTEGER NOT NULL, sent INTEGER NOT NULL, answered INTEGER NOT NULL,
  rtt_min INTEGER, rtt_median INTEGER, rtt_max INTEGER,
  PRIMARY KEY(t, target)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS samples(
  span INTEGER NOT NULL, t INTEGER NOT NULL,
  covered_ms INTEGER NOT NULL, connected_ms INTEGER NOT NULL,
  outages INTEGER NOT NULL, longest_outage_ms INTEGER NOT NULL, redials INTEGER NOT NULL,
  bytes_in INTEGER NOT NULL, bytes_out INTEGER NOT NULL,
  PRIMARY KEY(span, t)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sample_pings(
  span INTEGER NOT NULL, t INTEGER NOT NULL, target INTEGER NOT NULL,
  sent INTEGER NOT NULL, lost INTEGER NOT NULL, rtt_sum INTEGER NOT NULL,
  rtt_min INTEGER, rtt_max INTEGER, rtt_median INTEGER,
  PRIMARY KEY(span, t, target)) WITHOUT ROWID;
)sql");
        db.Exec("PRAGMA application_id = 1413829459; PRAGMA user_version = 1;");
        // Its last minute, a day before this run's clock.
        db.Exec("INSERT INTO samples VALUES(60, " + std::to_string(kStart - kDayMs) + ", 60000, 60000, 0, 0, 0, 7, 7)");
        db.Exec("INSERT INTO events(t, kind) VALUES(" + std::to_string(kStart - kDayMs) + ", 'program started')");
    }
    recorder->ProgramStarted();
    Run(2 * 60'000);
    const std::vector<SampleRow> minutes = Samples(Span::Minute);
    ASSERT_EQ(minutes.size(), 3u);
    EXPECT_EQ(minutes[0].bytesIn, 7);
    EXPECT_EQ(ClockJumped(path, Span::Minute, kStart - kDayMs), 0);
    EXPECT_EQ(ClockJumped(path, Span::Minute, kStart), 0);
    EXPECT_EQ(Events().size(), 2u);
    // Made over, it is the record's own for the next run too, not a file to move aside.
    SqliteDb again(path, OpenMode::ReadWriteCreate);
    EXPECT_EQ(CheckHistoryFile(again), HistoryFileHolds::Record);
}

TEST_F(RecordTest, ALockedFileCostsOneLineAndWhatWasHeldIsWrittenLater) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    Run(60'000);
    {
        SqliteDb other(path, OpenMode::ReadWriteCreate);
        other.Exec("BEGIN EXCLUSIVE");
        recorder->ConnectionLost();
        Run(3 * 60'000);
        EXPECT_TRUE(recorder->WriteFailing());
        EXPECT_GE(recorder->HeldMinutes(), 3u);
        other.Exec("ROLLBACK");
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("History: cannot write '" + path + "'"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("trying again every minute"), std::string::npos);
    Run(60'000);
    EXPECT_FALSE(recorder->WriteFailing());
    EXPECT_EQ(Samples(Span::Minute).size(), 5u);
    EXPECT_EQ(Events().size(), 3u);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], "History: writing to '" + path + "' again");
}

struct DamagedCase {
    const char* name;
    bool keepHeader;  // a database whose pages were overwritten, or no database at all
};

class DamagedFileTest : public RecordTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, IsMovedAsideAndANewOneStarted) {
    std::string bytes(8192, '\x5a');
    if (GetParam().keepHeader) {
        {
            SqliteDb db(path, OpenMode::ReadWriteCreate);
            CreateHistorySchema(db);
        }
        std::ifstream in(path, std::ios::binary);
        std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes = original.substr(0, 100) + std::string(original.size() - 100, '\x5a');
    }
    WriteBytes(path, bytes);
    recorder->ProgramStarted();
    Run(60'000);
    const std::string aside = path + ".2025-03-03";
    ASSERT_TRUE(std::filesystem::exists(aside));
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("is damaged"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(aside), std::string::npos);
    EXPECT_EQ(Samples(Span::Minute).size(), 1u);
    EXPECT_EQ(Events().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest,
                         ::testing::Values(DamagedCase{"NotADatabase", false}, DamagedCase{"Corrupt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTest, ASecondDamagedFileOnTheSameDayGetsANumber) {
    WriteBytes(path + ".2025-03-03", "an earlier one");
    WriteBytes(path, std::string(4096, 'x'));
    recorder->ProgramStarted();
    Run(60'000);
    EXPECT_TRUE(std::filesystem::exists(path + ".2025-03-03.2"));
    EXPECT_EQ(Samples(Span::Minute).size(), 1u);
}

}  // namespace
}  // namespace tessarin::testing
