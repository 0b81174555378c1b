// The history command: its options, where it finds the file, what it prints and its exit codes.
#include "app/command_line.h"
#include "app/history_command.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_kernel.h"
#include "record_fixture.h"

namespace tessarin::testing {
namespace {

// 2025-03-03 12:00 UTC, in a zone one hour ahead.
constexpr std::int64_t kNow = kStart + 12 * kHourMs;

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::int64_t since, until;
    SummaryStep step;
    HistoryFormat format;
};

class HistoryOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(HistoryOptionsTest, AreRead) {
    FixedTimeZone plusOne(kHourMs);
    HistoryOptions options;
    std::string error;
    ASSERT_TRUE(ParseHistoryOptions(GetParam().arguments, kNow, plusOne, options, error)) << error;
    EXPECT_EQ(options.since, GetParam().since);
    EXPECT_EQ(options.until, GetParam().until);
    EXPECT_EQ(options.step, GetParam().step);
    EXPECT_EQ(options.format, GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    History, HistoryOptionsTest,
    ::testing::Values(
        OptionsCase{"Defaults", {}, kNow - kDayMs, kNow, SummaryStep::Hour, HistoryFormat::Text},
        OptionsCase{"Ages", {"--since", "7d", "--until", "24h"}, kNow - 7 * kDayMs, kNow - kDayMs, SummaryStep::Hour,
                    HistoryFormat::Text},
        // Local dates: midnight one hour ahead of UTC; a date alone ends the range at its end.
        OptionsCase{"Dates", {"--since=2025-03-01", "--until=2025-03-02"}, kStart - 2 * kDayMs - kHourMs,
                    kStart - kHourMs, SummaryStep::Hour, HistoryFormat::Text},
        OptionsCase{"DateAndTime", {"--since", "2025-03-03 08:30", "--until", "2025-03-03T09:00:15"},
                    kStart + 7 * kHourMs + 30 * kMinuteMs, kStart + 8 * kHourMs + 15'000, SummaryStep::Hour,
                    HistoryFormat::Text},
        OptionsCase{"StepAndFormat", {"--step", "month", "--format", "json"}, kNow - kDayMs, kNow, SummaryStep::Month,
                    HistoryFormat::Json},
        OptionsCase{"Csv", {"--format=csv", "--step=day"}, kNow - kDayMs, kNow, SummaryStep::Day,
                    HistoryFormat::Csv}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

class HistoryBadOptionsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(HistoryBadOptionsTest, AreAClearErrorWithExitCode2) {
    sim::SimKernel kernel;
    sim::SimFiles files;
    sim::SimUtcClock clock(kNow);
    FixedTimeZone utc(0);
    std::vector<std::string> arguments = {"history"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const HistoryOutput output = RunHistoryCommand(arguments, "tessarin", kernel, files, clock, utc);
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, std::string("tessarin history: ") + GetParam().error + "\nTry 'tessarin history --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(
    History, HistoryBadOptionsTest,
    ::testing::Values(
        BadCase{"UnknownOption", {"--last"}, "unknown option '--last'"},
        BadCase{"StrayArgument", {"yesterday"}, "unexpected argument 'yesterday'"},
        BadCase{"MissingValue", {"--since"}, "option '--since' needs a value"},
        BadCase{"Twice", {"--step", "day", "--step", "hour"}, "option '--step' given twice"},
        BadCase{"BadStep", {"--step", "week"}, "'week' is not a step: hour, day or month"},
        BadCase{"BadFormat", {"--format", "xml"}, "'xml' is not a format: text, csv or json"},
        BadCase{"NoSuchDay", {"--since", "2025-02-29"},
                "'2025-02-29' is not a time: give a date (2025-05-20), a date and a time (2025-05-20 14:00) or an "
                "age (24h, 7d)"},
        BadCase{"NotATime", {"--until", "noon"},
                "'noon' is not a time: give a date (2025-05-20), a date and a time (2025-05-20 14:00) or an age "
                "(24h, 7d)"},
        BadCase{"ZeroAge", {"--since", "0d"},
                "'0d' is not a time: give a date (2025-05-20), a date and a time (2025-05-20 14:00) or an age "
                "(24h, 7d)"},
        BadCase{"Backwards", {"--since", "1d", "--until", "2d"}, "the range ends before it begins"},
        BadCase{"CenturiesByTheHour", {"--since", "999999d"},
                "the range holds too many hours for one summary (at most 100000 steps): give a larger --step or a "
                "shorter range"},
        BadCase{"CenturiesByTheDay", {"--since", "999999d", "--step", "day"},
                "the range holds too many days for one summary (at most 100000 steps): give a larger --step or a "
                "shorter range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryCommand, IsTheFirstArgumentOnly) {
    EXPECT_EQ(ParseCommandLine(FrontEnd::Window, {"history", "--bogus"}).action, CommandLine::Action::History);
    EXPECT_EQ(ParseCommandLine(FrontEnd::Headless, {"history"}).action, CommandLine::Action::History);
    EXPECT_EQ(ParseCommandLine(FrontEnd::Headless, {"--config", "x.cfg", "history"}).action,
              CommandLine::Action::Error);
}

class HistoryCommandTest : public RecordTest {
protected:
    HistoryOutput History(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "history");
        return RunHistoryCommand(arguments, "tessarind", kernel, files, clock, zone);
    }
    std::string config = folder.File("VarnConfig.cfg");
    sim::SimKernel kernel;
    sim::SimFiles files;
};

TEST_F(HistoryCommandTest, AMissingFileSaysSoAndEndsWith0) {
    const HistoryOutput text = History({"--config", config});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "No history yet: '" + path + "' does not exist.\n");
    const HistoryOutput json = History({"--config", config, "--format", "json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(json.err, "No history yet: '" + path + "' does not exist.\n");
}

// Without --config, the file is beside the configuration file the program would use.
TEST_F(HistoryCommandTest, TheFileIsBesideTheConfigurationInUse) {
    kernel.executablePath = "/opt/tessarin/tessarin";
    EXPECT_EQ(History({}).out, "No history yet: '/opt/tessarin/tessarin-history.db' does not exist.\n");
    files.readOnlyFolders.insert("/opt/tessarin/");
    EXPECT_EQ(History({}).out, "No history yet: '/home/user/.config/tessarin/tessarin-history.db' does not exist.\n");
}

TEST_F(HistoryCommandTest, AnEmptyRangeSaysSoAndEndsWith0) {
    recorder->ProgramStarted();
    Run(60'000);
    clock.Advance(10 * kDayMs);
    const HistoryOutput output = History({"--config", config});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_NE(output.out.find("No history in this range."), std::string::npos) << output.out;
}

TEST_F(HistoryCommandTest, PrintsTheRangeInTheFormatAsked) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->Traffic(5000, 100);
    Run(2 * kHourMs);
    const HistoryOutput text = History({"--config", config, "--since", "3h"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("History from 2025-03-02 23:00 to 2025-03-03 02:00 (local time), per hour"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("2025-03-03 01:00    100.0 %"), std::string::npos) << text.out;
    const HistoryOutput csv = History({"--config", config, "--format", "csv", "--step", "day"});
    EXPECT_EQ(csv.out.rfind("start_utc,", 0), 0u);
    EXPECT_NE(csv.out.find("2025-03-03T00:00:00.000Z,2025-03-03,100.00,0,0,0,5000,100\n"), std::string::npos)
        << csv.out;
}

TEST_F(HistoryCommandTest, APasswordThatAnOlderRecordHoldsInAnAnswerIsCutOut) {
    files.files[config] = "[FTP_UserName    ]=tess\r\n[FTP_Password    ]=accpw\r\n";
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    recorder->UploadBegun("192.0.2.21:21");
    recorder->UploadEnded("192.0.2.21:21", UploadOutcome::Failed, "530 Login failed for PASSaccpw");
    Run(kHourMs);
    for (const char* format : {"text", "csv", "json"}) {
        const HistoryOutput output = History({"--config", config, "--format", format});
        EXPECT_EQ(output.exitCode, 0) << format;
        EXPECT_NE(output.out.find("530 Login failed for PASS***"), std::string::npos) << output.out;
        EXPECT_EQ(output.out.find("accpw"), std::string::npos) << output.out;
    }
}

TEST_F(HistoryCommandTest, WritesThePicture) {
    recorder->ProgramStarted();
    recorder->ConnectionFound();
    Run(kHourMs);
    const HistoryOutput output = History({"--config", config, "--picture", "/tmp/line.svg"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Wrote the picture of 2025-03-02 01:00 to 2025-03-03 01:00 to '/tmp/line.svg'.\n");
    ASSERT_EQ(files.files.count("/tmp/line.svg"), 1u);
    EXPECT_NE(files.files["/tmp/line.svg"].find("</svg>"), std::string::npos);
    files.failingPaths["/tmp/line.svg"] = "Permission denied";
    const HistoryOutput refused = History({"--config", config, "--picture", "/tmp/line.svg"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "tessarind history: cannot write '/tmp/line.svg': Permission denied\n");
}

TEST_F(HistoryCommandTest, AFileThatIsNotAHistoryIsAnErrorWithExitCode1) {
    WriteBytes(path, "VarnConfig.cfg, renamed by mistake");
    const HistoryOutput output = History({"--config", config});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.err.rfind("tessarind history: cannot read '" + path + "': ", 0), 0u) << output.err;
    // Reading leaves the file as it is: only the program's record moves a damaged file aside.
    EXPECT_FALSE(std::filesystem::exists(path + ".2025-03-03"));
}

TEST_F(HistoryCommandTest, HelpEndsWith0) {
    const HistoryOutput output = History({"--help"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out.rfind("Usage: tessarind history [--since TIME]", 0), 0u);
}

}  // namespace
}  // namespace tessarin::testing
