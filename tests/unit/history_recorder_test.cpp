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
    const auto after = [&](std::int64_t days) {
        clock.Set(kStart + days * kDayMs);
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
