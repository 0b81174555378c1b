// The monitor on the sim with the line's record behind it: the story a run leaves in the
// history file (a connection lost and dialled again, an upload the server refuses, a target
// that never answers), the run's end and how, the configuration's saves, the window's
// History item and the status bar's hover text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/summary.h"
#include "record_fixture.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::Octets;
constexpr IPv4Address kAnswering = Octets(1, 1, 1, 1);
constexpr const char* kConfigPath = "/opt/tessarin/VarnConfig.cfg";

// The monitor whose record is a real history file in a folder of the test's own, on a clock
// that follows the sim's, in UTC.
struct RecordedMonitor : sim::Monitor {
    RecordedMonitor() {
        recorder.inner = &history;
        // 1.1.1.1 answers, 9.9.9.9 never does; each request goes to the other one of the two.
        files.files[kConfigPath] = "[PingIPListEntry ]=1.1.1.1;0\r\n[PingIPListEntry ]=9.9.9.9;0\r\n";
        internet.putFails = true;
        internet.lastResponse = "220 Welcome\r\n530 Login incorrect.\r\n";
    }
    // The form outlives the record here (it is the base's): what it says at its end goes nowhere.
    ~RecordedMonitor() { recorder.inner = nullptr; }

    // `ticks` ticks; each request to 1.1.1.1 is answered in 20 ms.
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            toolkit.randomValues.push_back(static_cast<std::uint32_t>(turn++ % 2));
            const std::size_t before = sockets.sent.size();
            NextTick();
            if (sockets.sent.size() > before && sockets.sent.back().to.sin_addr == kAnswering) {
                kernel.AdvanceClock(20);
                const auto& request = sockets.sent.back();
                std::vector<std::uint8_t> reply(20 + request.data.size(), 0);
                std::copy(request.data.begin(), request.data.end(), reply.begin() + 20);
                reply[0] = 0x45;
                reply[9] = 1;
                for (int b = 0; b < 4; ++b) reply[12 + b] = static_cast<std::uint8_t>(kAnswering >> (8 * b));
                reply[20] = 0;
                sockets.Arrive(request.socket, reply, kAnswering);
                toolkit.ProcessMessages();
            }
        }
    }
    // The link drops; the redial takes 30 s and brings it back.
    void LoseTheLine() {
        internet.connected = false;
        internet.onDial = [this] {
            kernel.AdvanceClock(30000);
            internet.connected = true;
        };
        NextTick();
        internet.onDial = nullptr;
    }
    std::int64_t Now() { return clock.NowUtcMs(); }
    HistorySummary Summary() {
        HistoryReader reader(path);
        return ReadSummary(reader, zone, testing::kStart, Now() + 1, SummaryStep::Hour);
    }
    std::vector<EventRow> Events() {
        HistoryReader reader(path);
        return reader.Events(0, INT64_MAX);
    }

    int turn = 0;
    testing::TempFolder folder;
    std::string path = folder.File(kHistoryFileName);
    FixedTimeZone zone{0};
    sim::SimUtcClock clock{testing::kStart, kernel};
    HistoryStore store{path, zone};
    sim::SimEventLog recordLog;
    HistoryRecorder history{store, clock, zone, recordLog};
};

TEST(LineRecord, ARunLeavesItsOutageItsLossAndItsUploadsInTheHistory) {
    RecordedMonitor m;
    m.StartAnnounced();
    m.Run(120);
    const std::int64_t lost = m.Now();
    m.LoseTheLine();
    m.Run(120);
    m.toolkit.RequestClose();
    ASSERT_TRUE(m.toolkit.errorBoxes.empty());

    const HistorySummary summary = m.Summary();
    ASSERT_EQ(summary.outages.size(), 1u);
    EXPECT_EQ(summary.outages[0].start, lost + 1000);  // found at the next tick
    EXPECT_EQ(summary.outages[0].end - summary.outages[0].start, 30000);
    EXPECT_EQ(summary.outages[0].redials, 1);
    EXPECT_EQ(summary.outages[0].endedBy, "reconnected");
    ASSERT_EQ(summary.steps.size(), 1u);
    const StepSummary& hour = summary.steps[0];
    ASSERT_EQ(hour.targets.count("9.9.9.9"), 1u);
    EXPECT_GE(hour.targets.at("9.9.9.9").sent, 3);
    EXPECT_EQ(hour.targets.at("9.9.9.9").lost, hour.targets.at("9.9.9.9").sent);
    EXPECT_GE(hour.targets.at("1.1.1.1").sent, 6);  // two bursts of three replies at least
    EXPECT_EQ(hour.targets.at("1.1.1.1").lost, 0);
    EXPECT_EQ(hour.targets.at("1.1.1.1").rttMedian, 20);
    EXPECT_EQ(hour.redials, 1);
    // The announcement at the start and the one after the redial, each tried again once a
    // minute after it failed.
    ASSERT_EQ(summary.uploads.size(), 4u);
    for (const UploadSummary& upload : summary.uploads) {
        EXPECT_FALSE(upload.arrived);
        EXPECT_EQ(upload.answer, "530 Login incorrect.");
        EXPECT_EQ(upload.server, std::string(sim::kDefaultServer) + ":21");
    }
    // Each burst's summary: the silent target answered none.
    HistoryReader reader(m.path);
    const std::vector<BurstRow> bursts = reader.Bursts(0, INT64_MAX);
    ASSERT_FALSE(bursts.empty());
    for (const BurstRow& burst : bursts) {
        if (burst.target == "9.9.9.9") EXPECT_EQ(burst.answered, 0);
        else EXPECT_EQ(burst.answered, burst.sent);
    }
    EXPECT_EQ(m.Events().back().kind, event_kind::kProgramEnded);
    EXPECT_EQ(m.Events().back().detail, "close");
    EXPECT_TRUE(m.recordLog.lines.empty());
}

TEST(LineRecord, EachWayOfEndingIsWrittenAtOnceWithHowItEnded) {
    const struct {
        const char* how;
        std::function<void(sim::SimToolkit&)> end;
    } rows[] = {
        {"close", [](sim::SimToolkit& toolkit) { toolkit.RequestClose(); }},
        {"session end", [](sim::SimToolkit& toolkit) { toolkit.EndSession(SessionEndCause::SessionEnd); }},
        {"signal", [](sim::SimToolkit& toolkit) { toolkit.EndSession(SessionEndCause::Signal); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        RecordedMonitor m;
        m.StartAnnounced();
        m.Run(5);  // less than a minute: nothing written yet
        ASSERT_FALSE(std::filesystem::exists(m.path));
        row.end(m.toolkit);
        const std::vector<EventRow> events = m.Events();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, event_kind::kProgramStarted);
        EXPECT_EQ(events.back().kind, event_kind::kProgramEnded);
        EXPECT_EQ(events.back().detail, row.how);
        // The configuration's save at the end, before the end itself.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2].kind, event_kind::kConfigSaved);
        EXPECT_EQ(events[events.size() - 2].subject, kConfigPath);
    }
}

TEST(LineRecord, AFailedSaveAtCloseIsToldAndTheRunEndsWithTheCloseThatWentThrough) {
    testing::RecordingRecorder outside;
    {
        sim::Monitor m;
        m.recorder.inner = &outside;
        m.StartOnline();
        m.files.writeFailure = "No space left on device";
        m.toolkit.RequestClose();  // kept open
        ASSERT_EQ(m.toolkit.closeQuestions.size(), 1u);
        EXPECT_EQ(m.recorder.Lines("ConfigFailed").size(), 1u);
        EXPECT_TRUE(m.recorder.Lines("ProgramEnded").empty());
        m.toolkit.closeAnyway = true;
        m.toolkit.RequestClose();  // closed without the save
        EXPECT_TRUE(m.recorder.Lines("ProgramEnded").empty());
    }
    EXPECT_EQ(outside.Lines("ProgramEnded"), std::vector<std::string>{"ProgramEnded close"});
    EXPECT_EQ(outside.Lines("ConfigFailed").size(), 2u);
}

TEST(LineRecord, TheHoverTextSaysTheLastHoursLossAndOutagesAndTheLastUpload) {
    RecordedMonitor m;
    m.StartAnnounced();
    EXPECT_EQ(m.View().statusHint, "Last hour: no pings; no outage. Last upload 00:00: failed (530 Login incorrect.)");
    m.Run(120);
    m.LoseTheLine();
    m.Run(120);
    EXPECT_EQ(m.View().statusHint,
              "Last hour: 1.1.1.1 0.0 % lost, 9.9.9.9 100.0 % lost; 1 outage, 30 s down. "
              "Last upload 00:03: failed (530 Login incorrect.)");  // the retry of the redial's
    // Asked again when something changed or a minute went by, not on every tick.
    const int sets = m.View().statusHintSets;
    m.State().PingsDue = 0;
    m.State().PingInterval = 1u << 30;
    m.Run(30);
    EXPECT_EQ(m.View().statusHintSets, sets);
    // An hour later the outage is out of it.
    m.Run(3700);
    EXPECT_NE(m.View().statusHint.find("; no outage. "), std::string::npos) << m.View().statusHint;
}

TEST(LineRecord, TheHistoryItemShowsTheLastDaysPictureWithTheDesktopsViewer) {
    RecordedMonitor m;
    m.StartAnnounced();
    m.Run(90);
    m.toolkit.ChooseHistoryMenu();
    ASSERT_TRUE(m.toolkit.errorBoxes.empty()) << m.toolkit.errorBoxes[0];
    const std::string picture = "/tmp/tessarin-1000/tessarin-history.svg";
    EXPECT_EQ(m.fileViewer.opened, std::vector<std::string>{picture});
    ASSERT_EQ(m.files.files.count(picture), 1u);
    const std::string& svg = m.files.files.at(picture);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("9.9.9.9"), std::string::npos);  // the series of what was written just now
    EXPECT_EQ(m.eventLog.lines.back(), "History: the last 24 hours drawn in '" + picture + "'");

    // A viewer that cannot be started is an error box, and the monitor goes on.
    m.fileViewer.failure = "/usr/bin/xdg-open is missing (the xdg-utils package)";
    m.toolkit.ChooseHistoryMenu();
    EXPECT_EQ(m.toolkit.errorBoxes, std::vector<std::string>{"Cannot show the history: cannot show '" + picture +
                                                             "': /usr/bin/xdg-open is missing (the xdg-utils "
                                                             "package)"});
    const std::size_t requests = m.sockets.sent.size();
    m.State().PingsDue = 3;
    m.Run(1);
    EXPECT_GT(m.sockets.sent.size(), requests);
}

}  // namespace
}  // namespace tessarin
