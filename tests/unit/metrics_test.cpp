// The line's figures for a fleet: what LineMetrics counts from the events it is told, their
// Prometheus text, the tee that tells the history and the metrics alike, the status file and
// the status command, and the outputs a running copy keeps on its heartbeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service_outputs.h"
#include "app/status_command.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_utc_clock.h"
#include "record/line_metrics.h"
#include "record/line_status.h"
#include "record/metrics_text.h"
#include "record/tee_recorder.h"

namespace tessarin {
namespace {

constexpr std::int64_t kStart = 1747742400000;  // 2025-05-20 12:00:00 UTC

class FixedZone : public TimeZone {
public:
    std::int64_t OffsetMs(std::int64_t) const override { return 2 * 3600 * 1000; }
};

bool Holds(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST(LineMetrics, TheTextTellsWhatTheRunWasTold) {
    sim::SimUtcClock clock(kStart);
    LineMetrics metrics(clock);
    metrics.ProgramStarted();
    clock.Advance(1500);
    metrics.ConnectionFound();
    metrics.AddressChanged("", "80.128.4.17", "ppp0");
    metrics.UploadEnded("upload.tessarin.invalid", UploadOutcome::Failed, "553 no");
    metrics.PingOutcome("1.1.1.1", true, 20);
    metrics.PingOutcome("1.1.1.1", true, 5);
    metrics.PingOutcome("1.1.1.1", true, 7000);
    metrics.PingOutcome("1.1.1.1", false, 0);
    metrics.PingOutcome("8.8.8.8", false, 0);
    metrics.Traffic(1000, 200);
    metrics.Traffic(24, 56);
    metrics.ConnectionLost();
    metrics.DialEnded("T-Online", 631);
    metrics.DialEnded("T-Online", 691, "the provider refused the login (pppd exit 19)", "authentication");
    metrics.DialEnded("T-Online", 668, "odd", "Not A Label\"");
    metrics.DialEnded("T-Online", 0);
    clock.Advance(250);
    metrics.ConnectionRenewed();
    metrics.UploadEnded("upload.tessarin.invalid", UploadOutcome::Done, "226 ok");
    metrics.ConfigFailed("Permission denied");
    metrics.ReportFailed("Is a directory");
    metrics.ReportFailed("Is a directory");
    const std::string text = MetricsText(metrics.Snapshot());
    for (const char* line : {
             "tessarin_start_time_seconds 1747742400",
             "tessarin_connected 1",
             "tessarin_connection_state_since_timestamp_seconds 1747742401.75",
             "tessarin_internet_address_info{address=\"80.128.4.17\",interface=\"ppp0\"} 1",
             "tessarin_connection_changes_total{change=\"found\"} 1",
             "tessarin_connection_changes_total{change=\"lost\"} 1",
             "tessarin_connection_changes_total{change=\"renewed\"} 1",
             "tessarin_dials_total{outcome=\"success\"} 1",
             "tessarin_dials_total{outcome=\"failure\"} 3",
             "tessarin_dial_failures_total{cause=\"authentication\"} 1",
             "tessarin_dial_failures_total{cause=\"other\"} 2",
             "tessarin_uploads_total{outcome=\"done\"} 1",
             "tessarin_uploads_total{outcome=\"failed\"} 1",
             "tessarin_last_successful_upload_timestamp_seconds 1747742401.75",
             "tessarin_received_bytes_total 1024",
             "tessarin_sent_bytes_total 256",
             "tessarin_pings_sent_total{target=\"1.1.1.1\"} 4",
             "tessarin_pings_lost_total{target=\"1.1.1.1\"} 1",
             "tessarin_pings_sent_total{target=\"8.8.8.8\"} 1",
             "tessarin_pings_lost_total{target=\"8.8.8.8\"} 1",
             "tessarin_ping_round_trip_seconds_bucket{target=\"1.1.1.1\",le=\"0.005\"} 1",
             "tessarin_ping_round_trip_seconds_bucket{target=\"1.1.1.1\",le=\"0.01\"} 1",
             "tessarin_ping_round_trip_seconds_bucket{target=\"1.1.1.1\",le=\"0.025\"} 2",
             "tessarin_ping_round_trip_seconds_bucket{target=\"1.1.1.1\",le=\"5\"} 2",
             "tessarin_ping_round_trip_seconds_bucket{target=\"1.1.1.1\",le=\"+Inf\"} 3",
             "tessarin_ping_round_trip_seconds_sum{target=\"1.1.1.1\"} 7.025",
             "tessarin_ping_round_trip_seconds_count{target=\"1.1.1.1\"} 3",
             "tessarin_ping_round_trip_seconds_bucket{target=\"8.8.8.8\",le=\"+Inf\"} 0",
             "tessarin_failed_saves_total{file=\"configuration\"} 1",
             "tessarin_failed_saves_total{file=\"report\"} 2",
             "# TYPE tessarin_ping_round_trip_seconds histogram",
             "# TYPE tessarin_pings_lost_total counter",
             "# TYPE tessarin_connected gauge",
         }) {
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    }
    EXPECT_EQ(text.back(), '\n');
}

TEST(LineMetrics, TheStatusSaysWhyTheLastDialFailedWhileTheLineIsDown) {
    sim::SimUtcClock clock(kStart);
    LineMetrics metrics(clock);
    metrics.ProgramStarted();
    metrics.DialEnded("T-Online", 691, "the provider refused\nthe login (pppd exit 19)", "authentication");
    LineStatus read;
    ASSERT_TRUE(ParseStatusFile(StatusFileText(StatusOf(metrics.Snapshot(), 42, clock.NowUtcMs())), read));
    ASSERT_TRUE(read.lastFailedDial.has_value());
    EXPECT_EQ(read.lastFailedDial->code, 691u);
    const FixedTimeZone utc(0);
    const std::string down = StatusReportText(read, "tessarind", true, utc);
    EXPECT_NE(down.find("\nLast failed dial: 2025-05-20 12:00:00, code 691: the provider refused the login (pppd exit 19)\n"),
              std::string::npos)
        << down;
    // Back up: the text is of the line as it is.
    metrics.DialEnded("T-Online", 0);
    metrics.ConnectionRenewed();
    ASSERT_TRUE(ParseStatusFile(StatusFileText(StatusOf(metrics.Snapshot(), 42, clock.NowUtcMs())), read));
    EXPECT_EQ(StatusReportText(read, "tessarind", true, utc).find("Last failed dial"), std::string::npos);
    // A code no dial can have is no status file.
    EXPECT_FALSE(ParseStatusFile("connected=0\ndial_failed=1\ndial_code=99999999999\n", read));
}

TEST(LineMetrics, AFreshRunHasEveryCounterAtZeroAndNoSampleOfWhatItDoesNotKnow) {
    sim::SimUtcClock clock(kStart);
    LineMetrics metrics(clock);
    const std::string text = MetricsText(metrics.Snapshot());
    EXPECT_TRUE(Holds(text, "tessarin_connected 0"));
    EXPECT_TRUE(Holds(text, "tessarin_uploads_total{outcome=\"failed\"} 0"));
    EXPECT_TRUE(Holds(text, "tessarin_dials_total{outcome=\"failure\"} 0"));
    EXPECT_EQ(text.find("tessarin_internet_address_info{"), std::string::npos);
    EXPECT_EQ(text.find("\ntessarin_last_successful_upload_timestamp_seconds "), std::string::npos);
    EXPECT_EQ(text.find("tessarin_pings_sent_total{"), std::string::npos);
    EXPECT_NE(text.find("# TYPE tessarin_last_successful_upload_timestamp_seconds gauge\n"), std::string::npos);
}

TEST(LineMetrics, LabelValuesAreEscapedAndInUtf8) {
    sim::SimUtcClock clock(kStart);
    LineMetrics metrics(clock);
    metrics.AddressChanged("", "10.0.0.1", "a\"b\\c\nd\xFC");
    const std::string text = MetricsText(metrics.Snapshot());
    EXPECT_TRUE(Holds(text, "tessarin_internet_address_info{address=\"10.0.0.1\",interface=\"a\\\"b\\\\c\\nd\xC3\xBC\"} 1"))
        << text;
}

TEST(LineMetrics, TheLastHourHoldsTheLastSixtyMinutesOfPings) {
    sim::SimUtcClock clock(kStart);
    LineMetrics metrics(clock);
    metrics.PingOutcome("1.1.1.1", false, 0);
    clock.Advance(30 * 60000);
    metrics.PingOutcome("1.1.1.1", true, 10);
    metrics.PingOutcome("1.1.1.1", false, 0);
    EXPECT_EQ(metrics.Snapshot().hourSent, 3u);
    EXPECT_EQ(metrics.Snapshot().hourLost, 2u);
    clock.Advance(30 * 60000);  // the first minute has gone by now
    EXPECT_EQ(metrics.Snapshot().hourSent, 2u);
    EXPECT_EQ(metrics.Snapshot().hourLost, 1u);
    clock.Advance(120 * 60000);  // and the slots are reused for other minutes
    metrics.PingOutcome("1.1.1.1", true, 10);
    EXPECT_EQ(metrics.Snapshot().hourSent, 1u);
    EXPECT_EQ(metrics.Snapshot().hourLost, 0u);
    // The counters since the start keep everything.
    EXPECT_EQ(metrics.Snapshot().targets.at("1.1.1.1").sent, 4u);
}

// Every call, in order, by name.
class CallList : public NullRecorder {
public:
    explicit CallList(std::vector<std::string>& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    void ConnectionLost() override { calls_.push_back(name_ + " lost"); }
    using Recorder::DialEnded;
    void DialEnded(const std::string& entry, std::uint32_t code, const std::string&, const std::string&) override {
        calls_.push_back(name_ + " dial " + entry + " " + std::to_string(code));
    }
    void PingOutcome(const std::string& target, bool answered, std::uint32_t ms) override {
        calls_.push_back(name_ + " ping " + target + (answered ? " " + std::to_string(ms) : " lost"));
    }
    void Heartbeat() override { calls_.push_back(name_ + " heartbeat"); }

private:
    std::vector<std::string>& calls_;
    std::string name_;
};

TEST(TeeRecorder, EachCallGoesToTheFirstAndThenToTheSecond) {
    std::vector<std::string> calls;
    CallList history(calls, "history");
    CallList metrics(calls, "metrics");
    TeeRecorder tee(history, metrics);
    Recorder& recorder = tee;
    recorder.ConnectionLost();
    recorder.DialEnded("T-Online", 0);
    recorder.PingOutcome("1.1.1.1", true, 12);
    recorder.Heartbeat();
    EXPECT_EQ(calls, (std::vector<std::string>{"history lost", "metrics lost", "history dial T-Online 0",
                                               "metrics dial T-Online 0", "history ping 1.1.1.1 12",
                                               "metrics ping 1.1.1.1 12", "history heartbeat", "metrics heartbeat"}));
}

LineStatus SampleStatus() {
    LineStatus status;
    status.pid = 4711;
    status.updatedMs = kStart + 90000;
    status.connected = true;
    status.sinceMs = kStart + 5000;
    status.address = "80.128.4.17";
    status.interfaceName = "ppp0";
    status.lastUpload = LineStatus::Upload{kStart + 7000, false, "upload.tessarin.invalid", "553 Could not\r\ncreate"};
    status.hourSent = 360;
    status.hourLost = 2;
    return status;
}

TEST(LineStatus, TheFileReadsBackWhatWasWrittenOnOneLineEach) {
    const std::string text = StatusFileText(SampleStatus());
    LineStatus read;
    ASSERT_TRUE(ParseStatusFile(text, read)) << text;
    EXPECT_EQ(read.pid, 4711);
    EXPECT_EQ(read.updatedMs, kStart + 90000);
    EXPECT_TRUE(read.connected);
    EXPECT_EQ(read.sinceMs, kStart + 5000);
    EXPECT_EQ(read.address, "80.128.4.17");
    EXPECT_EQ(read.interfaceName, "ppp0");
    ASSERT_TRUE(read.lastUpload.has_value());
    EXPECT_FALSE(read.lastUpload->arrived);
    EXPECT_EQ(read.lastUpload->lastAnswer, "553 Could not  create");  // the line break blanked
    EXPECT_EQ(read.hourSent, 360u);
    EXPECT_EQ(read.hourLost, 2u);
    // A newer writer's keys are skipped; what is no status file is refused.
    EXPECT_TRUE(ParseStatusFile("connected=0\nsomething_new=1\n", read));
    EXPECT_FALSE(read.connected);
    EXPECT_FALSE(read.lastUpload.has_value());
    for (const char* refused : {"", "garbage", "connected=yes\n", "connected=1\nsince=-5\n", "connected=1\npid=12x\n",
                                // Each number out of its field's range (a 19-digit one past 64 bits too).
                                "connected=1\nsince=9999999999999999999\n", "connected=1\nupdated=253402300800000\n",
                                "connected=1\npid=2147483648\n", "connected=1\nhour_pings_sent=99999999999999999999\n",
                                "connected=0\nupload_ended=9223372036854775808\n",
                                "connected=0\ndial_failed=1\ndial_code=4294967296\n"}) {
        EXPECT_FALSE(ParseStatusFile(refused, read)) << refused;
    }
    // The ends of the ranges still read.
    ASSERT_TRUE(ParseStatusFile("connected=1\nsince=253402300799999\npid=2147483647\n"
                                "hour_pings_sent=9223372036854775807\nhour_pings_lost=9223372036854775807\n"
                                "dial_failed=0\ndial_code=4294967295\n",
                                read));
    EXPECT_EQ(read.sinceMs, 253402300799999);
    EXPECT_EQ(read.hourSent, 9223372036854775807u);
    EXPECT_EQ(read.lastFailedDial->code, 4294967295u);
}

TEST(LineStatus, TheReportClampsSharesAndEscapesWhatTheFileHolds) {
    const FixedZone zone;
    const struct {
        std::uint64_t sent, lost;
        const char* loss;
    } shares[] = {
        {360, 2, "2 of 360 pings (0.6 %)"},
        {1, 5, "5 of 1 pings (100.0 %)"},  // more lost than sent: no more than all of them
        {9223372036854775807u, 9223372036854775807u, "9223372036854775807 of 9223372036854775807 pings (100.0 %)"},
        {9223372036854775807u, 4611686018427387904u, "4611686018427387904 of 9223372036854775807 pings (50.0 %)"},
    };
    for (const auto& row : shares) {
        LineStatus status = SampleStatus();
        status.hourSent = row.sent;
        status.hourLost = row.lost;
        const std::string text = StatusReportText(status, "tessarind", true, zone);
        EXPECT_NE(text.find(std::string("Loss in the last hour: ") + row.loss + "\n"), std::string::npos) << text;
    }
    // Read from a file someone else wrote: escape bytes reach the terminal as escapes.
    LineStatus read;
    ASSERT_TRUE(ParseStatusFile("connected=0\naddress=80.1.2.3\x1b[2J\ninterface=ppp\x07\nupload_ended=1\n"
                                "upload_server=ftp\x9b" "1m\nupload_answer=530 \x1b]0;owned\x07\ndial_failed=1\n"
                                "dial_code=5\ndial_reason=busy\r\x1b[A\n",
                                read));
    const std::string text = StatusReportText(read, "tessarind", true, zone);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
    EXPECT_NE(text.find("Address: 80.1.2.3\\x1b[2J on interface ppp\\x07\n"), std::string::npos) << text;
    EXPECT_NE(text.find("to ftp\\x9b1m, not arrived (530 \\x1b]0;owned\\x07)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("code 5: busy\\x0d\\x1b[A\n"), std::string::npos) << text;
}

TEST(StatusCommand, TheExitCodeTellsConnectedNotConnectedOrNoCopy) {
    const FixedZone zone;
    LineStatus down = SampleStatus();
    down.connected = false;
    down.lastUpload.reset();
    down.hourSent = 0;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        StatusFound found;
        int exitCode;
        const char* out;
        const char* err;
    } rows[] = {
        {"connected", {}, {true, StatusFileText(SampleStatus()), "", true}, 0,
         "Connected since 2025-05-20 14:00:05\n"
         "Address: 80.128.4.17 on interface ppp0\n"
         "Last upload: 2025-05-20 14:00:07 to upload.tessarin.invalid, not arrived (553 Could not  create)\n"
         "Loss in the last hour: 2 of 360 pings (0.6 %)\n",
         ""},
        {"not connected", {}, {true, StatusFileText(down), "", true}, 1,
         "Not connected since 2025-05-20 14:00:05\n"
         "Address: 80.128.4.17 on interface ppp0\n"
         "Last upload: none in this run\n"
         "Loss in the last hour: no pings\n",
         ""},
        {"gone, its file left", {}, {true, StatusFileText(SampleStatus()), "", false}, 3,
         "tessarind is not running; what it knew when it last wrote, 2025-05-20 14:01:30:\n"
         "Connected since 2025-05-20 14:00:05\n",
         ""},
        {"no copy", {}, {false, "", "", false}, 3, "tessarind is not running\n", ""},
        {"running, no file yet", {}, {false, "", "", true}, 4, "",
         "tessarind status: the running copy has not told its state yet\n"},
        {"unreadable", {}, {true, "", "/run/tessarin/tessarin.status: Permission denied", true}, 4, "",
         "tessarind status: cannot read the state: /run/tessarin/tessarin.status: Permission denied\n"},
        {"damaged", {}, {true, "garbage", "", true}, 4, "", "tessarind status: the status file holds no state\n"},
        {"a number past 64 bits", {}, {true, "connected=1\nsince=9999999999999999999\n", "", true}, 4, "",
         "tessarind status: the status file holds no state\n"},
        {"stray argument", {"now"}, {false, "", "", false}, 2, "", "tessarind status: unexpected argument 'now'\n"},
    };
    for (const auto& row : rows) {
        const StatusOutput output = RunStatusCommand(row.arguments, "tessarind", row.found, zone);
        EXPECT_EQ(output.exitCode, row.exitCode) << row.name;
        EXPECT_EQ(output.out.substr(0, std::string(row.out).size()), row.out) << row.name;
        EXPECT_EQ(output.err, row.err) << row.name;
    }
    EXPECT_EQ(RunStatusCommand({"--help"}, "tessarin", {}, zone).out.rfind("Usage: tessarin status\n", 0), 0u);
}

struct Outputs {
    explicit Outputs(std::string metricsFile = "/var/lib/node/tessarin.prom")
        : outputs(clock, files, log, 4711, "/run/tessarin/tessarin.status", std::move(metricsFile),
                  [this](const std::string& path, const std::string& bytes, std::string& reason) {
                      if (!metricsFailure.empty()) {
                          reason = metricsFailure;
                          return false;
                      }
                      written[path] = bytes;
                      ++metricsWrites;
                      return true;
                  }) {}
    std::string Status() { return files.files["/run/tessarin/tessarin.status"]; }

    sim::SimUtcClock clock{kStart};
    sim::SimFiles files;
    sim::SimEventLog log;
    std::map<std::string, std::string> written;
    int metricsWrites = 0;
    std::string metricsFailure;
    ServiceOutputs outputs;
};

TEST(ServiceOutputs, TheStatusFileFollowsTheStateAndTheMetricsFileTheMinute) {
    Outputs o;
    o.outputs.ProgramStarted();
    o.outputs.Heartbeat();
    LineStatus read;
    ASSERT_TRUE(ParseStatusFile(o.Status(), read));
    EXPECT_FALSE(read.connected);
    EXPECT_EQ(read.pid, 4711);
    EXPECT_EQ(o.metricsWrites, 1);
    EXPECT_TRUE(Holds(o.written["/var/lib/node/tessarin.prom"], "tessarin_connected 0"));

    // A change is in the file at the next heartbeat; the metrics file waits for its minute.
    o.clock.Advance(1000);
    o.outputs.ConnectionFound();
    o.outputs.Heartbeat();
    ASSERT_TRUE(ParseStatusFile(o.Status(), read));
    EXPECT_TRUE(read.connected);
    EXPECT_EQ(read.sinceMs, kStart + 1000);
    EXPECT_EQ(o.metricsWrites, 1);
    o.clock.Advance(59000);
    o.outputs.Heartbeat();
    EXPECT_EQ(o.metricsWrites, 2);
    EXPECT_TRUE(Holds(o.written["/var/lib/node/tessarin.prom"], "tessarin_connected 1"));

    // Without a change, the status is written anew once a minute (its time and the hour's loss).
    o.outputs.PingOutcome("1.1.1.1", false, 0);
    o.clock.Advance(500);
    o.outputs.Heartbeat();
    ASSERT_TRUE(ParseStatusFile(o.Status(), read));
    EXPECT_EQ(read.hourLost, 0u);
    EXPECT_EQ(read.updatedMs, kStart + 1000);
    o.clock.Advance(500);
    o.outputs.Heartbeat();
    ASSERT_TRUE(ParseStatusFile(o.Status(), read));
    EXPECT_EQ(read.hourLost, 1u);
    EXPECT_EQ(read.updatedMs, kStart + 61000);

    // The end writes both at once.
    o.outputs.ConnectionLost();
    o.outputs.ProgramEnded(ProgramEnd::Signal);
    ASSERT_TRUE(ParseStatusFile(o.Status(), read));
    EXPECT_FALSE(read.connected);
    EXPECT_EQ(o.metricsWrites, 3);
    EXPECT_TRUE(o.log.lines.empty());
}

TEST(ServiceOutputs, AFileThatCannotBeWrittenIsToldOnceAndAgainWhenItCanBe) {
    Outputs o;
    o.metricsFailure = "Permission denied";
    for (int minute = 0; minute < 3; ++minute) {
        o.outputs.Heartbeat();
        o.clock.Advance(60000);
    }
    ASSERT_EQ(o.log.lines.size(), 1u);
    EXPECT_EQ(o.log.lines[0], "Cannot write the metrics file '/var/lib/node/tessarin.prom': Permission denied; trying again");
    EXPECT_EQ(o.log.levels[0], LogLevel::Error);
    o.metricsFailure.clear();
    o.outputs.Heartbeat();
    ASSERT_EQ(o.log.lines.size(), 2u);
    EXPECT_EQ(o.log.lines[1], "Writing the metrics file '/var/lib/node/tessarin.prom' again");
    // No metrics file asked for: nothing written, nothing told.
    Outputs none("");
    none.outputs.Heartbeat();
    EXPECT_EQ(none.metricsWrites, 0);
    EXPECT_FALSE(none.Status().empty());
}

}  // namespace
}  // namespace tessarin
